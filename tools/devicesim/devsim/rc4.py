"""The RC4 stream cipher, as the device uses it for its session-encrypted configuration.

A fresh key schedule is made for every use; the key is the bytes of a text. Encryption and
decryption are the same operation.
"""


def rc4(key: bytes, data: bytes) -> bytes:
    if not key:
        raise ValueError("RC4 needs a key of at least one byte")
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) & 0xFF
        state[i], state[j] = state[j], state[i]
    out = bytearray(len(data))
    i = j = 0
    for index, byte in enumerate(data):
        i = (i + 1) & 0xFF
        j = (j + state[i]) & 0xFF
        state[i], state[j] = state[j], state[i]
        out[index] = byte ^ state[(state[i] + state[j]) & 0xFF]
    return bytes(out)
