"""Status words of the library and of its family stand-in, by name."""

_STATUSES = {
    0x800003C3: ("QIP_E_UNBOUND", "the source image is not bound"),
    0x800006A1: ("QIP_E_TRANSPOSE_OVERLAP", "a transposition would read and write the same pixels"),
    0x800006A2: ("QIP_E_TRANSPOSE_ARG", "windows whose pixels are not 1 byte, or geometry beyond 32 bits"),
    0x800006A3: ("QIP_E_EXPAND_ARG", "a factor below 1, a wrong pixel size, or geometry beyond 32 bits"),
    0x800006A4: ("QIP_E_SAMPLE_ARG", "a step below 1, a wrong pixel size, no whole block, or geometry beyond 32 bits"),
    0x800006A5: ("QIP_E_SPATIALAVG_ARG",
                 "a factor below 1, a wrong pixel size, no whole block, or geometry beyond 32 bits"),
    0x80000601: ("QIP_E_NO_ACCEL", "no accelerated kernel"),
    0x80001001: ("QFAM_E_ARG", "a null pointer or a bad argument"),
    0x80001002: ("QFAM_E_UNBOUND", "a window was asked of an image without pixels"),
    0x80001003: ("QFAM_E_NOMEM", "an allocation failed or would be too large"),
    0x80001004: ("QFAM_E_OVERLAP", "the source and destination pixels share memory"),
    0x80001005: ("QFAM_E_PELSIZE", "a pixel size the service does not handle"),
    0x80001006: ("QFAM_E_RANGE", "a rectangle's end leaves the 32-bit range"),
}


class ZempelcError(RuntimeError):
    """A call refused by the library; `status` is the signed 32-bit status and
    `name` its name (for example "QIP_E_SAMPLE_ARG")."""

    def __init__(self, function, status):
        word = status & 0xFFFFFFFF
        self.status = status
        self.function = function
        self.name, meaning = _STATUSES.get(word, ("status 0x%08X" % word, "unknown status"))
        super().__init__("%s (0x%08X: %s) from %s" % (self.name, word, meaning, function))


def check(function, status):
    if status < 0:
        raise ZempelcError(function, status)
    return status
