/*
 * Wraps calloc and free so that a failed allocation or a null pointer panics.
 */
#include "foundation/ZeroAlloc.h"

#include <cstdlib>

#include "foundation/Panic.h"

void* ZeroAlloc(std::size_t size) {
  // For size 0 calloc may return null, which would pass for a failure.
  void* block = std::calloc(1, size ? size : 1);
  if (!block) Panic("Memalc32", __LINE__, PanicFatal, 80001, 0);
  return block;
}

void FreeAndClear(void** pointer) {
  if (!pointer || !*pointer) {
    Panic("Memalc32", __LINE__, PanicFatal, 80003, 0);
    return;
  }
  std::free(*pointer);
  *pointer = nullptr;
}
