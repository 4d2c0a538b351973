/* The small XML scanner and the result writers of the base library.
 *
 * Nothing is escaped in either direction: the writers put texts out
 * unchanged, and the scanner hands back the bytes between the tags. The only
 * markup the scanner interprets besides tags is CDATA inside an element's
 * content: at the element's own level it is unwrapped, at deeper levels it is
 * kept, and nowhere does text inside it count as tags: every search passes
 * over CDATA sections whole.
 *
 * Every scanning function takes an inclusive end pointer (the last byte it may
 * examine) and never reads beyond it. Reading an element rewrites its content
 * in place when CDATA markers are dropped (or references resolved), so the
 * text must be writable then; a text without them is never written to. After such a rewrite the bytes
 * between the content end and the end tag are stale: use the length or the
 * content end, never a search for a NUL. */
#ifndef ZUB_ZUBXML_H
#define ZUB_ZUBXML_H

#include <stddef.h>
#include <stdint.h>

#include "zub/afsresult.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One element found by the scanner: eight 64-bit fields in this order. */
typedef struct XXMLELEMENT {
  const char* pszNameEnd;        /* just after "<name" in the start tag */
  const char* pszElementEnd;     /* the final '>' (of the end tag, or of "/>") */
  const char* pszContentStart;   /* first byte of the content; NULL for <name/> */
  const char* pszContentEnd;     /* last byte of the content (inclusive); NULL for <name/> */
  uint64_t nContentLength;       /* content bytes */
  const char* pszAttrValueStart; /* filled by XML_GetTagAttribute */
  const char* pszAttrValueEnd;   /* inclusive */
  uint64_t nAttrValueLength;
} XXMLELEMENT;

/* ---- Result buffer: 0, or 12 when the text cannot grow (22 for a NULL
 * record or a negative length). ---- */

/* Makes room for len more bytes and a NUL. */
int AFS_CheckResultSize(AfsResult* result, int len);
/* Appends len bytes, NUL-terminates and marks the result as holding data. */
int AFS_AddResultData(AfsResult* result, const char* data, size_t len);
int AFS_AddResultString(AfsResult* result, const char* text);
/* used = 0, data and important flags cleared; the memory stays. */
int AFS_ResetResult(AfsResult* result);
int AFS_MakeResultsImportant(AfsResult* result);
int AFS_MakeResultsNormal(AfsResult* result);

/* ---- Writers: append, NUL-terminate, set the data flag; 0 or 12. ---- */

/* "<name>" or, with closing, "</name>"; then '\n' when newline. */
int XML_AddResultTag(AfsResult* result, const char* name, int closing, int newline);
/* "<name", left open for attributes. */
int XML_AddResultTagForAttribute(AfsResult* result, const char* name);
/* ' name="value"', then '/' when selfClose, '>' when close, '\n' when newline. */
int XML_AddAttribute(AfsResult* result, const char* name, const char* value, int close,
                     int selfClose, int newline);
/* "<name>text</name>", or "<name/>" for a NULL or empty text; then '\n'. */
int XML_AddResultElement(AfsResult* result, const char* name, const char* text, int newline);

/* ---- Scanner ---- */

/* The first element called name between start and end (inclusive); 0 or -1.
 * A match inside a comment or processing instruction counts; one inside a
 * CDATA section never does. */
int XML_GetTagElement(const char* name, const char* start, const char* end, XXMLELEMENT* element);
/* The same, 1001 when not found; an empty element gets content start = content
 * end = element end and length 0, so its content is never NULL. */
int ZUBLIB_XML_GetTagElement(const char* name, const char* start, const char* end,
                             XXMLELEMENT* element);
/* The same for an element that holds text: its text as XML defines it. Besides
 * the CDATA markers, the references in the text at the element's own level
 * (&amp; &lt; &gt; &quot; &apos; and character references) are resolved in
 * place; a reference to anything else, or an '&' that starts none, stays as
 * written. 0 or 1001. */
int ZUBLIB_XML_GetTagText(const char* name, const char* start, const char* end,
                          XXMLELEMENT* element);
/* The value of the double-quoted attribute of an element already found;
 * 0 or -1. Matches whole attribute names only, never text inside a value. */
int XML_GetTagAttribute(const char* attribute, XXMLELEMENT* element);
/* The next element of any name; its name and name length go to name and
 * nameLength. 0 or -1. */
int XML_GetNextTag(const char* start, const char* end, XXMLELEMENT* element, const char** name,
                   int* nameLength);
/* The first element called name among the elements at the level of start,
 * skipping whole siblings; 0 or non-zero. */
int XML_GetTagElementAtCurrentLevel(const char* name, const char* start, const char* end,
                                    XXMLELEMENT* element);

/* Moves *cursor over white space; 0 when it stops on a byte at or before end,
 * -1 when it ran past end. */
int XML_SkipWhitespace(const char** cursor, const char* end);
/* The first "<![CDATA[" / "]]>" lying wholly within p..end, or NULL. */
const char* XML_FindStartCData(const char* p, const char* end);
const char* XML_FindEndCData(const char* p, const char* end);

/* ---- Working buffer (requests written in chunks) ---- */

/* Copies up to len bytes of data (stopping at a NUL, the rest NUL-filled) to
 * offset in the result's working buffer, growing it as needed; bytes skipped
 * over by the offset read as NULs. 0, -12 when the buffer cannot grow (it is
 * then released: NULL, capacity and length 0), -22 for a NULL record, a
 * negative length, or an offset and length beyond what the buffer can hold. */
int XML_CopyToWorkingBuffer(int len, const char* data, uint64_t offset, AfsResult* result);
/* Copies the chunk as above, then finds the first element called name in the
 * whole working buffer: 0, -1 when not found, or the copy's failure. */
int XML_FindFirstElement(AfsResult* result, const char* name, int len, const char* data,
                         uint64_t offset, XXMLELEMENT* element);

#ifdef __cplusplus
}
static_assert(sizeof(XXMLELEMENT) == 64, "XXMLELEMENT is eight 64-bit fields");
#endif

#endif
