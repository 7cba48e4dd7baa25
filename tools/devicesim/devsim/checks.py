"""Byte-exact checks of request payloads; every mismatch becomes a readable violation."""

import struct


class RequestCheck:
    def __init__(self, data: bytes, what: str):
        self.data = data
        self.what = what
        self.violations: list[str] = []

    def size(self, expected: int) -> bool:
        if len(self.data) != expected:
            self._add(f"{len(self.data)} bytes, expected {expected}")
            return False
        return True

    def u8(self, offset: int, name: str, allowed) -> int:
        value = self.data[offset]
        self._expect(value in allowed, f"{name} (byte {offset}) is {value}, expected "
                     f"{' or '.join(str(a) for a in allowed)}")
        return value

    def u16(self, offset: int, name: str, expected: int | None = None) -> int:
        value = struct.unpack_from("<H", self.data, offset)[0]
        if expected is not None:
            self._expect(value == expected, f"{name} (bytes {offset}-{offset + 1}) is "
                                            f"{value:#x}, expected {expected:#x}")
        return value

    def u32(self, offset: int, name: str, allowed=None) -> int:
        value = struct.unpack_from("<I", self.data, offset)[0]
        if allowed is not None:
            self._expect(value in allowed, f"{name} (bytes {offset}-{offset + 3}) is {value:#x}")
        return value

    def zeros(self, start: int, end: int, name: str) -> None:
        """Bytes start..end-1 must be zero."""
        if any(self.data[start:end]):
            self._add(f"{name} (bytes {start}-{end - 1}) not zero: {self.data[start:end].hex()}")

    def text(self, start: int, size: int, name: str, terminated: bool) -> bytes:
        """A NUL-padded text field; terminated: it must hold a NUL. After the first NUL
        every byte must be zero."""
        field = self.data[start:start + size]
        end = field.find(b"\0")
        if end < 0:
            self._expect(not terminated, f"{name} (bytes {start}-{start + size - 1}) has no NUL")
            return bytes(field)
        if any(field[end:]):
            self._add(f"{name} (bytes {start}-{start + size - 1}) has bytes after its NUL: "
                      f"{field.hex()}")
        return bytes(field[:end])

    def fail(self, text: str) -> None:
        self._add(text)

    def _expect(self, condition: bool, text: str) -> None:
        if not condition:
            self._add(text)

    def _add(self, text: str) -> None:
        self.violations.append(f"{self.what}: {text}")
