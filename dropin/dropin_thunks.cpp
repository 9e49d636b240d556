/*
 * The slots of the system's functions and the two kinds of stub that need
 * no C signature: the forwarded exports, which jump to the system's
 * function with the caller's stack untouched, and the failure stubs, which
 * stand in for a function the system does not have.
 */
#include "dropin.h"

extern "C" {
#define DROPIN_DEFINE_SLOT(name, ...) void *DropInTarget_##name = nullptr;
DROPIN_TRACED_FUNCTIONS(DROPIN_DEFINE_SLOT)
DROPIN_FORWARDED_FUNCTIONS(DROPIN_DEFINE_SLOT)
#undef DROPIN_DEFINE_SLOT
}

#if defined(__x86_64__)
/* DropInForward_<name>: on x64 the first four arguments come in RCX, RDX, R8
   and R9, which a call may change: they are kept on the stack around the
   call of EnsureDropInReady (with its 32 bytes of home space, and the stack
   aligned to 16 for it), and the jump hands the caller's frame, as it came,
   to the system's function, which returns straight to the caller.  No
   Winsock function takes a floating-point argument. */
#define DROPIN_FORWARD_STUB(name, dlls, bytes, failure) \
    "    .globl DropInForward_" #name "\n" \
    "DropInForward_" #name ":\n" \
    "    pushq %rcx\n" \
    "    pushq %rdx\n" \
    "    pushq %r8\n" \
    "    pushq %r9\n" \
    "    subq $40, %rsp\n" \
    "    call EnsureDropInReady\n" \
    "    addq $40, %rsp\n" \
    "    popq %r9\n" \
    "    popq %r8\n" \
    "    popq %rdx\n" \
    "    popq %rcx\n" \
    "    jmp *DropInTarget_" #name "(%rip)\n"

/* DropInFailure_<name>: returns the row's failure result, sign-extended to
   the 64 bits of RAX (INVALID_SOCKET, a null pointer); the caller pops its
   own arguments on x64. */
#define DROPIN_FAILURE_STUB(name, dlls, bytes, failure) \
    "    .globl DropInFailure_" #name "\n" \
    "DropInFailure_" #name ":\n" \
    "    movq $" #failure ", %rax\n" \
    "    ret\n"
#else
/* DropInForward_<name>@<bytes>: at the entry of a __stdcall function EAX, ECX
   and EDX belong to the callee, so the cdecl call of EnsureDropInReady (which
   keeps the other registers and pops nothing) leaves the caller's frame as
   it was, and the jump hands it to the system's function, which returns
   straight to the caller. */
#define DROPIN_FORWARD_STUB(name, dlls, bytes, failure) \
    "    .globl _DropInForward_" #name "@" #bytes "\n" \
    "_DropInForward_" #name "@" #bytes ":\n" \
    "    call _EnsureDropInReady\n" \
    "    jmp *_DropInTarget_" #name "\n"

/* DropInFailure_<name>: returns the row's failure result and pops the
   arguments as the system's function would. */
#define DROPIN_FAILURE_STUB(name, dlls, bytes, failure) \
    "    .globl _DropInFailure_" #name "\n" \
    "_DropInFailure_" #name ":\n" \
    "    movl $" #failure ", %eax\n" \
    "    ret $" #bytes "\n"
#endif
#define DROPIN_TRACED_FAILURE_STUB(name, dlls, ordinal, bytes, Result, failure, ...) \
    DROPIN_FAILURE_STUB(name, dlls, bytes, failure)

__asm__(
    "    .text\n"
    "    .p2align 4\n"
    DROPIN_FORWARDED_FUNCTIONS(DROPIN_FORWARD_STUB)
    DROPIN_TRACED_FUNCTIONS(DROPIN_TRACED_FAILURE_STUB)
    DROPIN_FORWARDED_FUNCTIONS(DROPIN_FAILURE_STUB));
