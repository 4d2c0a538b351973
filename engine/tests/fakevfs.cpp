// Stand-ins of the control-file library for the loading tests, built in
// three forms: registration refused, unregistration refused, no functions.
// Each counts its calls where the test can read them.
extern "C" {
int g_nFakeVfsRegisterCalls = 0;
int g_nFakeVfsUnregisterCalls = 0;

#ifndef FAKEVFS_NO_FUNCTIONS
int ZUBVFS_RegisterVfsHandler(void) {
  ++g_nFakeVfsRegisterCalls;
  return FAKEVFS_REGISTER_RESULT;
}

int ZUBVFS_UnregisterVfsHandler(void) {
  ++g_nFakeVfsUnregisterCalls;
  return FAKEVFS_UNREGISTER_RESULT;
}
#endif
}
