// The handlers of messages 3, 4 and 5, alike in every fake engine: one line
// per call in the calls log, then the status "fail.<id>" asks for.
#include <string>

#include "fakehandler.h"

using fakeipc::Failure;
using fakeipc::LogCall;
using fakeipc::Show;

extern "C" {

uint32_t ZUBSDK_ResourceControl(const char* resource, int online, const char* node) {
  LogCall("3|" + std::string(Show(resource)) + "|" + std::to_string(online) + "|" + Show(node));
  return Failure(3);
}

uint32_t ZUBSDK_RecvHealthTable(const char* table) {
  LogCall("4|" + std::string(Show(table)));
  return Failure(4);
}

uint32_t ZUBSDK_UpdateClusterHealth(const char* cluster, const char* monitor, unsigned health) {
  LogCall("5|" + std::string(Show(cluster)) + "|" + Show(monitor) + "|" + std::to_string(health));
  return Failure(5);
}

}  // extern "C"
