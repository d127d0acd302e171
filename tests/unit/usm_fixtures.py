#!/usr/bin/env python3
# Prints the known answers of usm_crypto_test.cpp, computed with pysnmp
# 4.4.12 (Debian's python3-pysnmp4, installed with snmpsim) and Python's own
# hashlib/hmac: a second implementation, run once; its output is pasted into
# the test. Run: /usr/bin/python3 tests/unit/usm_fixtures.py
import hashlib
import hmac

from pyasn1.type import univ
import pysnmp.proto.secmod.rfc3414  # noqa: F401 (imported first: the modules below import each other)
from pysnmp.proto.secmod.eso.priv import aes192, aes256
from pysnmp.proto.secmod.rfc3414 import localkey
from pysnmp.proto.secmod.rfc3414.auth import hmacmd5, hmacsha
from pysnmp.proto.secmod.rfc3414.priv import des
from pysnmp.proto.secmod.rfc3826.priv import aes
from pysnmp.proto.secmod.rfc7860.auth import hmacsha2

ENGINE = univ.OctetString(hexValue='000000000000000000000002')
HASHES = [('Md5', hashlib.md5, hmacmd5.HmacMd5.serviceID), ('Sha1', hashlib.sha1, hmacsha.HmacSha.serviceID),
          ('Sha224', hashlib.sha224, hmacsha2.HmacSha2.sha224ServiceID),
          ('Sha256', hashlib.sha256, hmacsha2.HmacSha2.sha256ServiceID),
          ('Sha384', hashlib.sha384, hmacsha2.HmacSha2.sha384ServiceID),
          ('Sha512', hashlib.sha512, hmacsha2.HmacSha2.sha512ServiceID)]
TRUNC = {'Md5': 12, 'Sha1': 12, 'Sha224': 16, 'Sha256': 24, 'Sha384': 32, 'Sha512': 48}


def hx(b):
    return bytes(b).hex()


print('// keys: passphrase maplesyrup')
for name, h, _ in HASHES:
    ku = localkey.hashPassphrase('maplesyrup', h)
    kul = localkey.localizeKey(ku, ENGINE, h)
    print('{AuthProtocol::%s, "%s", "%s"},' % (name, hx(ku), hx(kul)))

print('// hmac: key = Kul of maplesyrup, message = bytes 00..63')
msg = bytes(range(64))
for name, h, _ in HASHES:
    kul = bytes(localkey.localizeKey(localkey.hashPassphrase('maplesyrup', h), ENGINE, h))
    print('{AuthProtocol::%s, "%s"},' % (name, hmac.new(kul, msg, h).hexdigest()[:TRUNC[name] * 2]))

print('// privacy keys: passphrase "privacy passphrase"')
for cls, label in [(aes192.AesBlumenthal192, 'Aes192'), (aes256.AesBlumenthal256, 'Aes256'),
                   (aes192.Aes192, 'Aes192Reeder'), (aes256.Aes256, 'Aes256Reeder')]:
    for name, h, sid in HASHES[:2]:
        ku = localkey.hashPassphrase('privacy passphrase', h)
        key = cls().localizeKey(sid, ku, ENGINE)
        print('{PrivProtocol::%s, AuthProtocol::%s, "%s"},' % (label, name, hx(key)))

print('// ciphers: plaintext 00..28 (29 bytes), boots 7, time 12345')
plain = bytes(range(29))
for cls, label, size, name, h, sid in [(des.Des, 'Des', 16, 'Md5', hashlib.md5, hmacmd5.HmacMd5.serviceID),
                                       (aes.Aes, 'Aes128', 16, 'Sha1', hashlib.sha1, hmacsha.HmacSha.serviceID),
                                       (aes192.AesBlumenthal192, 'Aes192', 24, 'Sha1', hashlib.sha1,
                                        hmacsha.HmacSha.serviceID),
                                       (aes256.Aes256, 'Aes256Reeder', 32, 'Md5', hashlib.md5,
                                        hmacmd5.HmacMd5.serviceID)]:
    ku = localkey.hashPassphrase('privacy passphrase', h)
    service = cls()
    key = service.localizeKey(sid, ku, ENGINE)
    salt = 0x0102030405060708 if label != 'Des' else 0xA1B2C3D4
    service._localInt = salt
    cipher, params = service.encryptData(key, (7, 12345, None), plain)
    # pysnmp pads every cipher's plaintext to a whole block (a full block
    # when it is one already); CFB does not need it and DES needs only 3 of
    # those bytes here, so the ciphertext's first bytes are compared.
    length = len(plain) if label != 'Des' else 32
    print('{PrivProtocol::%s, AuthProtocol::%s, 0x%XULL, "%s", "%s"},' %
          (label, name, salt, hx(params), hx(bytes(cipher)[:length])))
