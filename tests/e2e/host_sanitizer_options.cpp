// Sanitizer defaults of the host programs, which load and unload the library as a game does.
//
// Unloading the library also unloads the system libraries that came with libcurl (GnuTLS,
// p11-kit, com_err). Their constructors touch their dynamic TLS on the loading thread, and
// AddressSanitizer's record of such a block is a guess from the bytes in front of it; when the
// guess misfires, LeakSanitizer's exit scan reads a range that was never TLS and the run dies
// after every test passed. Without the record those blocks are only no longer roots of the
// scan; none of them is ours (our own libraries use initial-exec TLS and have no dynamic TLS),
// so every allocation of the library keeps its roots and a leak of it is still reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
