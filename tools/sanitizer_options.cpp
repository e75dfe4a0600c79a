// Built into every program and test of the sanitizer build.
//
// The leak checker of g++ 12's sanitizer runtime takes a dynamic TLS block
// that malloc placed 16 bytes past a page start for a glibc 2.19 block and
// reads the heap header before it as that block's bounds; the leak scan at
// exit then dies ("Tracer caught signal 11"). Whether it happens depends only
// on where the heap puts the block (libEngine12's, in the Firebird tests), so
// it comes and goes with unrelated changes. Without the __tls_get_addr hook
// those blocks are still scanned: they are heap blocks reached through the
// thread's table of them.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
