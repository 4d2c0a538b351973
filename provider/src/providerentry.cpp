// The entry points the CIM object manager binds by name: the three
// factories of TarvexFarwatchClusterProvider. Whichever is called first
// creates the one CProviderCore; every call raises the use count and hands
// out that same object as the interface of its kind.
#include "cmpi/cmpimi.h"
#include "providercore.h"

CIMOM_PROVIDER_BASE(TarvexFarwatchClusterProvider)
CIMOM_INSTANCE_FACTORY(CProviderCore, TarvexFarwatchClusterProvider)
CIMOM_METHOD_FACTORY(CProviderCore, TarvexFarwatchClusterProvider)
CIMOM_ASSOCIATION_FACTORY(CProviderCore, TarvexFarwatchClusterProvider)
