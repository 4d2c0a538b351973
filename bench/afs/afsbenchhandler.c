/* Echoes the request into the result, as a reply of the same size. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zub/afsresult.h"

int AfsBenchEcho(int plen, const char* param, int dlen, const char* data, char offset,
                 AfsResult* r) {
  if ((uint64_t)r->capacity < r->used + (uint64_t)dlen + 1) {
    size_t cap = (size_t)(r->used + (uint64_t)dlen + 1 + 4096);
    char* text = (char*)realloc(r->text, cap);
    if (!text) return 12;
    r->text = text;
    r->capacity = (int32_t)cap;
  }
  memcpy(r->text + r->used, data, (size_t)dlen);
  r->used += (uint64_t)dlen;
  r->text[r->used] = '\0';
  r->flags |= AFS_RESULT_HAS_DATA;
  return 0;
}
