// The exported marshalling functions of the wire forms (texts, peers,
// preferred peers, transformation rules and bare resources). Every buffer
// comes with its length: writing needs the bytes that the matching size
// function gives, reading never goes past `length`. They return the bytes
// written or read and throw _EZUBERROR (1006 for a buffer that is too short
// or malformed, 1007 when memory runs out). Readers place each element in
// front of what `*list` holds; pass an aligned pointer variable.
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"

uint32_t ZUBIPC_StringToBuffer(char* buffer, uint64_t length, const char* text);
uint32_t ZUBIPC_BufferToString(char** text, const char* buffer, uint64_t length);
uint64_t ZUBIPC_GetStringResponseSize(const char* text);

uint32_t ZUBIPC_PeerToBuffer(char* buffer, uint64_t length, const _XZUBPEER* list);
uint32_t ZUBIPC_BufferToPeer(_XZUBPEER** list, const char* buffer, uint64_t length);
uint32_t ZUBIPC_GetPeerCount(const _XZUBPEER* list);
uint64_t ZUBIPC_GetPeerResponseSize(const _XZUBPEER* list);

uint32_t ZUBIPC_ResourcePeerToBuffer(char* buffer, uint64_t length, const _XZUBRESOURCEPEER* list);
uint32_t ZUBIPC_BufferToResourcePeer(_XZUBRESOURCEPEER** list, const char* buffer, uint64_t length);
uint32_t ZUBIPC_GetResourcePeerCount(const _XZUBRESOURCEPEER* list);
uint64_t ZUBIPC_GetResourcePeerResponseSize(const _XZUBRESOURCEPEER* list);

uint32_t ZUBIPC_XformToBuffer(char* buffer, uint64_t length, const _XZUBXFORM* list);
uint32_t ZUBIPC_BufferToXform(_XZUBXFORM** list, const char* buffer, uint64_t length);
uint32_t ZUBIPC_GetXformCount(const _XZUBXFORM* list);
uint64_t ZUBIPC_GetXformResponseSize(const _XZUBXFORM* list);

// A bare resource: its first 408 bytes, its preferred peers, its rules and
// its settings text. Reading fills `resource`, whose lists and text must be
// empty, and gives it its size tag.
uint32_t ZUBIPC_ResourceToBuffer(char* buffer, uint64_t length, const _XZUBRESOURCE* resource);
uint32_t ZUBIPC_BufferToResource(_XZUBRESOURCE* resource, const char* buffer, uint64_t length);
uint64_t ZUBIPC_GetResourceResponseSize(const _XZUBRESOURCE* resource);
