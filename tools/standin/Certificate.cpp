/*
 * Makes a P-256 key and a certificate signed with that same key, then hands both to Qt as PEM
 * text. The OpenSSL objects sit in owning pointers that free them on return or on a throw, and a
 * failed step checked by require ends the whole attempt. The order matters: the public key and the
 * names go in before the extensions, and the signature comes last because it covers all of them.
 */
#include "Certificate.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <openssl/bn.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {
// Turns an OpenSSL free function into a stateless deleter type, so a unique_ptr using it is no
// larger than a plain pointer.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T *value) const
    {
        Free(value);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, since it signs itself. The "hash" key
    // identifier reads the public key through this context.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "certificate extension");
}

QByteArray pem(const std::function<int(BIO *)> &write)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    require(bio && write(bio.get()) == 1, "PEM encoding");
    char *data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied before the BIO is freed
    // on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}
} // namespace

LoopbackCertificate LoopbackCertificate::make()
{
    const Key key(EVP_EC_gen("P-256"));
    require(bool(key), "key generation");

    const Certificate certificate(X509_new());
    // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
    require(certificate && X509_set_version(certificate.get(), 2) == 1, "certificate");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clears the top bit, leaving 127 random bits in a serial number of at most 16 bytes.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())), "serial number");
    BN_free(number);
    // Starts a minute in the past, so that a small clock difference does not make it not yet
    // valid. It ends seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 60 * 60);
    require(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");

    // A name of its own per run: a client that trusts several runs' certificates must not take one
    // for another's issuer.
    X509_NAME *name = X509_get_subject_name(certificate.get());
    // The serial's 16 bytes become 32 hex digits of the name.
    const QByteArray commonName =
        "Vantry local stand-in " + QByteArray(reinterpret_cast<const char *>(serial), sizeof serial).toHex();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.constData()),
                               -1, -1, 0);
    require(X509_set_issuer_name(certificate.get(), name) == 1, "issuer");
    // Good for this one address only, and never for signing other certificates.
    addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's length, not 1, so success is anything above zero.
    require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    LoopbackCertificate made;
    made.certificate = QSslCertificate(pem([&](BIO *bio) { return PEM_write_bio_X509(bio, certificate.get()); }));
    made.key = QSslKey(pem([&](BIO *bio) {
                           return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                       }),
                       QSsl::Ec);
    // Qt reports unreadable PEM as a null object instead of throwing, so it is turned into an
    // exception here.
    require(!made.certificate.isNull() && !made.key.isNull(), "Qt could not read the certificate");
    return made;
}
