#pragma once
#include <cstddef>

// Zero-filled allocation; a failure is a fatal panic, so callers never see null.
void* ZeroAlloc(std::size_t size);

// Frees a block from ZeroAlloc and sets the pointer to null; a null pointer
// is a fatal panic.
void FreeAndClear(void** pointer);

template <typename T>
void FreeAndClear(T** pointer) {
  void* block = pointer ? *pointer : nullptr;
  FreeAndClear(&block);
  if (pointer) *pointer = nullptr;
}
