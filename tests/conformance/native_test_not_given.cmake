# The Windows build's conformance test when it was configured without the
# native test program: a failure that says how to give it.
message(FATAL_ERROR "quarv-decls.exe is compared with objdump by the native build's test program, and this build "
        "was not given it: configure with -DQUARV_NATIVE_CONFORMANCE_TEST=<native build>/bin/export_names_conformance_test "
        "(scripts/test does)")
