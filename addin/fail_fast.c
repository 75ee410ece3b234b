#include "fail_fast.h"

// The legacy report's exception record and context: outside the failing thread's stack, which may
// be what is damaged.
static EXCEPTION_RECORD report_record;
static CONTEXT report_context;

// The control registers of fail_fast's caller at the point of the call, from fail_fast's own frame
// (saved frame pointer, return address): what a debugger walks the stack from. RtlCaptureContext
// would read them on x86 through the caller's frame pointer, which a damaged stack or a function
// without one leaves pointing anywhere.
__attribute__((always_inline)) static inline void capture_caller_context(void* const* frame) {
    DWORD eflags;
    WORD cs, ss;
    __asm__ volatile("pushfl\n\tpopl %0\n\tmovw %%cs, %1\n\tmovw %%ss, %2"
                     : "=r"(eflags), "=r"(cs), "=r"(ss));
    report_context.ContextFlags = CONTEXT_CONTROL;
    report_context.EFlags = eflags;
    report_context.SegCs = cs;
    report_context.SegSs = ss;
    report_context.Ebp = (DWORD)(UINT_PTR)frame[0];
    report_context.Eip = (DWORD)(UINT_PTR)frame[1];
    report_context.Esp = (DWORD)(UINT_PTR)(frame + 2);
}

// Not guarded itself: the stack protector's failure path runs through here.
__attribute__((noreturn, noinline, no_stack_protector)) void fail_fast(unsigned code) {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE))
        __asm__ volatile("int $0x29" : : "c"(code) : "memory");
    // Before Windows 8 the instruction is an ordinary fault, which the host's handlers would see.
    // As the C runtime's __report_gsfailure does instead: a record like the fail-fast's, handed to
    // the system's report with the host's top-level filter taken away first, then the end.
    capture_caller_context(__builtin_frame_address(0));
    report_record.ExceptionCode = STATUS_STACK_BUFFER_OVERRUN;
    report_record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    report_record.ExceptionAddress = (void*)(UINT_PTR)report_context.Eip;
    report_record.NumberParameters = 1;
    report_record.ExceptionInformation[0] = code;
    EXCEPTION_POINTERS report = {&report_record, &report_context};
    SetUnhandledExceptionFilter(NULL);
    UnhandledExceptionFilter(&report);
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();  // the process ends in TerminateProcess
}
