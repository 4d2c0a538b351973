/* A handler library for the file system's tests. Its functions describe the
 * arguments they received in the result, so a test can check them through a
 * read of the control file. The parameter picks a behaviour. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zub/afsresult.h"

/* Appends like the base library's writers do: grow by realloc, keep a NUL. */
static int Append(AfsResult* r, const char* data, size_t len) {
  if ((uint64_t)r->capacity < r->used + len + 1) {
    size_t cap = (size_t)(r->used + len + 1 + 4096);
    char* text = (char*)realloc(r->text, cap);
    if (!text) return 12;
    r->text = text;
    r->capacity = (int32_t)cap;
  }
  memcpy(r->text + r->used, data, len);
  r->used += len;
  r->text[r->used] = '\0';
  r->flags |= AFS_RESULT_HAS_DATA;
  return 0;
}

static void Sleep(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

/* "write plen=P param=[..] dlen=D data=[..] offset=O nul=N used=U\n": N is 1
 * when both texts end in a NUL just after their lengths, U is what the result
 * held when the call began. "Slow" answers after
 * 300 ms; "Wreck" frees the result's memory and leaves nonsense behind;
 * "Big N" answers N bytes 'r'. */
int AfsTestWrite(int plen, const char* param, int dlen, const char* data, char offset,
                 AfsResult* r) {
  char head[256];
  int n;
  unsigned long long used = (unsigned long long)r->used;
  if (plen > 4 && !memcmp(param, "Big ", 4)) {
    size_t size = strtoul(param + 4, NULL, 10);
    char* text = (char*)realloc(r->text, size + 1);
    if (!text) return 12;
    memset(text, 'r', size);
    text[size] = '\0';
    r->text = text;
    r->capacity = (int32_t)(size + 1);
    r->used = size;
    return 0;
  }
  if (plen == 5 && !memcmp(param, "Wreck", 5)) {
    free(r->text);
    r->text = NULL;
    r->used = 1u << 30;
    r->capacity = -1;
    free(r->workBuffer);
    r->workBuffer = NULL;
    r->workLength = 77;
    return 0;
  }
  if (plen == 4 && !memcmp(param, "Slow", 4)) Sleep(300);
  n = snprintf(head, sizeof head, "write plen=%d param=[%.*s] dlen=%d data=[", plen, plen, param,
               dlen);
  Append(r, head, (size_t)n);
  Append(r, data, (size_t)dlen);
  n = snprintf(head, sizeof head, "] offset=%d nul=%d used=%llu\n", (int)offset,
               param[plen] == '\0' && data[dlen] == '\0', used);
  return Append(r, head, (size_t)n);
}

/* "read plen=P param=[..] used=U\n" */
int AfsTestRead(int plen, const char* param, AfsResult* r) {
  char line[256];
  int n = snprintf(line, sizeof line, "read plen=%d param=[%.*s] used=%llu\n", plen, plen, param,
                   (unsigned long long)r->used);
  return Append(r, line, (size_t)n);
}

/* Reports a failure after writing part of its reply. */
int AfsTestFailingWrite(int plen, const char* param, int dlen, const char* data, char offset,
                        AfsResult* r) {
  Append(r, "partial", 7);
  return 1000;
}
