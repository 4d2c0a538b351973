/* Attribute templates: an entry that sets (or, when searching, matches) one
 * value. */
#ifndef PTK_PTK2_TEMPLATE_H
#define PTK_PTK2_TEMPLATE_H

#include "ptk/ptk2.h"

static inline PTK_ATTRIBUTE PTK_Attribute(uint32_t type, uint32_t value) {
  PTK_ATTRIBUTE a = {type, 0, 1, value, 0, 0};
  return a;
}

#endif
