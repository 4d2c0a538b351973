// Protects or unprotects one secret through this program's own copy of the
// secret store, under the installation root of its environment:
//   secret_tool protect MODE HEX   prints the blob as hex
//   secret_tool unprotect HEX      prints the plaintext as hex
// A failure prints the store's code on standard error and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "secretstore/wyx.h"

namespace {
const char kName[] = "QorUPProtect";  // 13 bytes with its zero

std::vector<unsigned char> FromHex(const char* text) {
  std::vector<unsigned char> out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
    unsigned v;
    std::sscanf(text + i, "%2x", &v);
    out.push_back(static_cast<unsigned char>(v));
  }
  return out;
}

void PrintHex(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) std::printf("%02x", data[i]);
  std::printf("\n");
}

int Fail(int32_t rc) {
  std::fprintf(stderr, "%d\n", rc);
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "protect")) {
    std::vector<unsigned char> data = FromHex(argv[3]);
    int32_t size = 0;
    int mode = std::atoi(argv[2]);
    int32_t rc = WyxProtect(kName, sizeof kName, mode, data.data(),
                            static_cast<int32_t>(data.size()), nullptr, &size);
    if (rc) return Fail(rc);
    std::vector<unsigned char> blob(static_cast<size_t>(size));
    rc = WyxProtect(kName, sizeof kName, mode, data.data(), static_cast<int32_t>(data.size()),
                    blob.data(), &size);
    if (rc) return Fail(rc);
    PrintHex(blob.data(), static_cast<size_t>(size));
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "unprotect")) {
    std::vector<unsigned char> blob = FromHex(argv[2]);
    uint32_t size = 0;
    int32_t rc = WyxUnprotect(kName, sizeof kName, blob.data(),
                              static_cast<uint32_t>(blob.size()), nullptr, &size);
    if (rc) return Fail(rc);
    std::vector<unsigned char> plain(size ? size : 1);
    rc = WyxUnprotect(kName, sizeof kName, blob.data(), static_cast<uint32_t>(blob.size()),
                      plain.data(), &size);
    if (rc) return Fail(rc);
    PrintHex(plain.data(), size);
    return 0;
  }
  std::fprintf(stderr, "usage: secret_tool protect MODE HEX | unprotect HEX\n");
  return 2;
}
