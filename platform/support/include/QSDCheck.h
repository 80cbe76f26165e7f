// Contract checks of the library classes: a failed check stops the process with a message naming
// the operation, the source file, the line and the failed expression. They guard programming
// errors (mismatched channel counts, lengths not set), never user input.
#pragma once
#include <cstdio>
#include <cstdlib>

namespace qsd {
[[noreturn]] inline void contractFailed(const char* operation, const char* file, int line, const char* expression) {
    std::fprintf(stderr, "QSD contract failed in %s (%s:%d): %s\n", operation, file, line, expression);
    std::fflush(stderr);
    std::abort();
}
}  // namespace qsd

#define QSDCheck(operation, expression) \
    ((expression) ? (void)0 : ::qsd::contractFailed((operation), __FILE__, __LINE__, #expression))

// The same check with the expression's text given separately, for checks whose readable form does
// not compile cleanly as written (atomics, mixed signedness) but whose message must read that way.
#define QSDCheckText(operation, condition, expressionText) \
    ((condition) ? (void)0 : ::qsd::contractFailed((operation), __FILE__, __LINE__, (expressionText)))
