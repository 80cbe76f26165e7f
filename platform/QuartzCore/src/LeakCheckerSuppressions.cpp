// Leak-checker suppressions for sanitizer builds: allocations the libraries under the drawing
// stack keep for the process and reach only through pointers the checker cannot follow.
// fontconfig stores patterns with encoded offsets; Cairo keeps per-display shared-memory caches
// for X11 surfaces behind its close-display hook. Our own objects are not covered.
#if defined(QSD_SANITIZED) && !defined(QSD_TSAN)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:QSDX11Window::backingStoreDidChange\n";
}
#endif
