// The functions the compiler may call on its own in a freestanding image.
#include "common/base/memory.h"

extern "C" {

// The loops in memory.cpp could be turned back into calls of these by the optimiser, so these
// are written to stay loops.
__attribute__((no_builtin)) void* memcpy(void* Destination, const void* Source, size_t Length) {
  CopyMem(Destination, Source, Length);
  return Destination;
}

__attribute__((no_builtin)) void* memmove(void* Destination, const void* Source, size_t Length) {
  CopyMem(Destination, Source, Length);
  return Destination;
}

__attribute__((no_builtin)) void* memset(void* Buffer, int Value, size_t Length) {
  SetMem(Buffer, Length, static_cast<UINT8>(Value));
  return Buffer;
}

__attribute__((no_builtin)) int memcmp(const void* Left, const void* Right, size_t Length) {
  INTN Difference = CompareMem(Left, Right, Length);
  return Difference < 0 ? -1 : (Difference > 0 ? 1 : 0);
}

// Stack probe for frames of a page or more: touches each page from the current stack pointer
// down by RAX bytes, keeping every register, as the Windows x64 convention expects.
__attribute__((naked)) void __chkstk() {
  __asm__ volatile("pushq %rcx\n"
                   "pushq %rax\n"
                   "cmpq $0x1000, %rax\n"
                   "leaq 24(%rsp), %rcx\n"
                   "jb 2f\n"
                   "1:\n"
                   "subq $0x1000, %rcx\n"
                   "orq $0, (%rcx)\n"
                   "subq $0x1000, %rax\n"
                   "cmpq $0x1000, %rax\n"
                   "ja 1b\n"
                   "2:\n"
                   "subq %rax, %rcx\n"
                   "orq $0, (%rcx)\n"
                   "popq %rax\n"
                   "popq %rcx\n"
                   "retq\n");
}
}
