// OpenSSL keeps per-thread state that it frees only when a thread ends through
// its own clean-up; the runtime's pool threads are still alive when a test
// binary exits, so those blocks show as leaks that are not ours.
extern "C" char const* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}
