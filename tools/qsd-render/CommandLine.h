// How the host tools read a command line, argument by argument in order: options "--name value"
// or "--name=value" for those that take a value, "-x"/"--name" flags for the others, "--" before
// arguments that start with "-", and everything else positional.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qsd::render {

struct CommandLineHandlers {
    std::function<bool(const std::string& name)> takesValue;
    // Each answers "" or a usage error that ends the scan. A positional may be empty (a slip, such as
    // an unset shell variable); `value` is null for a flag.
    std::function<std::string(const std::string& argument)> positional;
    std::function<std::string(const std::string& name, const std::string* value)> option;
};

// The first usage error ("--state needs a value", "option '--quiet' takes no value", or a
// handler's), or "".
std::string scanCommandLine(const std::vector<std::string>& args, const CommandLineHandlers& handlers);

}  // namespace qsd::render
