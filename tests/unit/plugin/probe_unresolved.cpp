// A library with a reference nothing defines: it opens with lazy binding only.
extern "C" int fw_probe_nowhere();
extern "C" __attribute__((visibility("default"))) int fw_probe_calls_nowhere() {
  return fw_probe_nowhere();
}
