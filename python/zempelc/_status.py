"""Status words of the library and of its family stand-in, by name. What each
one means is written once, in the C headers (include/zempelc/zempelc.h and
family/include/zemfamily/zemdefs.h), beside its #define."""

_NAMES = {
    0x800003C3: "QIP_E_UNBOUND",
    0x800006A1: "QIP_E_TRANSPOSE_OVERLAP",
    0x800006A2: "QIP_E_TRANSPOSE_ARG",
    0x800006A3: "QIP_E_EXPAND_ARG",
    0x800006A4: "QIP_E_SAMPLE_ARG",
    0x800006A5: "QIP_E_SPATIALAVG_ARG",
    0x80000601: "QIP_E_NO_ACCEL",
    0x80001001: "QFAM_E_ARG",
    0x80001002: "QFAM_E_UNBOUND",
    0x80001003: "QFAM_E_NOMEM",
    0x80001004: "QFAM_E_OVERLAP",
    0x80001005: "QFAM_E_PELSIZE",
    0x80001006: "QFAM_E_RANGE",
}


class ZempelcError(RuntimeError):
    """A call refused by the library; `status` is the signed 32-bit status and
    `name` its name (for example "QIP_E_SAMPLE_ARG"), documented in the C
    headers."""

    def __init__(self, function, status):
        word = status & 0xFFFFFFFF
        self.status = status
        self.function = function
        self.name = _NAMES.get(word, "status 0x%08X" % word)
        super().__init__("%s (0x%08X) from %s" % (self.name, word, function))


def check(function, status):
    if status < 0:
        raise ZempelcError(function, status)
    return status
