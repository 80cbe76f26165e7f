#include "CommandLine.h"

#include "MessageText.h"

namespace qsd::render {

std::string scanCommandLine(const std::vector<std::string>& args, const CommandLineHandlers& handlers) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (std::string e = handlers.positional(arg); !e.empty()) return e;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, value;
        bool hasInlineValue = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasInlineValue = true;
        }
        if (handlers.takesValue(name)) {
            if (!hasInlineValue) {
                if (i + 1 >= args.size()) return name + " needs a value";
                value = args[++i];
            }
            if (std::string e = handlers.option(name, &value); !e.empty()) return e;
            continue;
        }
        if (hasInlineValue) return "option " + quote(name) + " takes no value";
        if (std::string e = handlers.option(name, nullptr); !e.empty()) return e;
    }
    return "";
}

}  // namespace qsd::render
