# Sourced by what runs the sanitizer build: any report ends the program that
# made it, with the whole stack of the allocation behind a bad access; the
# leak report leaves out what tests/lsan.supp names.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$raiz/tests/lsan.supp:print_suppressions=0
