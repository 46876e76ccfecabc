// A small library for the dynamic-loading tests to open.
extern "C" __attribute__((visibility("default"))) int fw_probe_answer() { return 42; }
