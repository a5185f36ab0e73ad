"""Modbus RTU framing for the benchmarks' clients."""


def crc16(data):
    """The frame with its CRC appended, low byte first."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return data + bytes([crc & 0xFF, crc >> 8])
