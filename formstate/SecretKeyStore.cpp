/*
 * Finds the key that protects stored passwords, in the keyring or in a key file, and makes one
 * when neither has it. Both ways of fetching ask the keyring first and then, where its answer
 * allows, the file. Fetching for protecting settles on a single key and throws when a key it meets
 * is there but unusable. Fetching for opening makes nothing, gathers the usable keys from both
 * places and passes a problem on as text.
 */
#include "formstate/SecretKeyStore.h"

#include "formstate/FormStateError.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/SecretKeyFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <qt6keychain/keychain.h>
#include <sodium.h>

namespace trelvani::formstate {

namespace {

void InitSodium() {
    if (sodium_init() < 0)
        throw FormStateError("Die Verschlüsselungsbibliothek konnte nicht gestartet werden");
}

// Found also stands for a successful write, because Classify gives it for any job that ended
// without an error. Only ReadKeychain fills data, and error stays empty for Found and NotFound.
struct KeychainAnswer {
    enum Kind { Found, NotFound, NoService, Refused } kind;
    QByteArray data;
    QString error;
};

// Runs a keychain job to its end; its result arrives through the event loop.
void RunToEnd(QKeychain::Job& job) {
    // The callers keep the job on their stack, so it must not delete itself when it is done.
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a clear-text settings file in place of the keyring
    QEventLoop loop;
    // A job may finish inside start(). The quit would then come before exec() and have no effect,
    // and the loop would wait for a signal already sent; the flag skips the loop in that case.
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec();
}

KeychainAnswer Classify(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
        return {KeychainAnswer::Found, {}, {}};
    case QKeychain::EntryNotFound:
        return {KeychainAnswer::NotFound, {}, {}};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        // A keyring that is there but says no: falling back to a file would go behind the user's back.
        return {KeychainAnswer::Refused, {}, job.errorString()};
    // Any other error counts as no service, which lets the callers go on to the key file.
    default:
        return {KeychainAnswer::NoService, {}, job.errorString()};
    }
}

KeychainAnswer ReadKeychain() {
    // A job needs the application's event loop. Answering Refused, not NoService, makes
    // keyForProtecting throw here and not go on to create a key file.
    if (!QCoreApplication::instance())
        return {KeychainAnswer::Refused, {}, QStringLiteral("no application object")};
    QKeychain::ReadPasswordJob job(SecretKeyStore::ServiceName());
    job.setKey(SecretKeyStore::EntryName());
    RunToEnd(job);
    KeychainAnswer answer = Classify(job);
    if (answer.kind == KeychainAnswer::Found)
        answer.data = job.binaryData();
    return answer;
}

KeychainAnswer WriteKeychain(const SecretKey& key) {
    QKeychain::WritePasswordJob job(SecretKeyStore::ServiceName());
    job.setKey(SecretKeyStore::EntryName());
    job.setBinaryData(QByteArray(key.view().data(), static_cast<qsizetype>(key.view().size())));
    RunToEnd(job);
    return Classify(job);
}

std::string Text(const QString& s) {
    return s.toStdString();
}

} // namespace

SecretKey::~SecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

SecretKey SecretKey::Random() {
    InitSodium();
    SecretKey key;
    randombytes_buf(key.bytes_.data(), key.bytes_.size());
    return key;
}

// Takes only exactly Size bytes; a shorter or longer text is a damaged key and is neither padded
// nor cut.
std::optional<SecretKey> SecretKey::FromBytes(std::string_view bytes) {
    if (bytes.size() != Size)
        return std::nullopt;
    SecretKey key;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(key.bytes_.data()));
    return key;
}

SecretKeyStore::SecretKeyStore(std::string keyFileFolder)
    : folder_(std::move(keyFileFolder)) {}

QString SecretKeyStore::ServiceName() {
    return QStringLiteral("Halvoren Trelvani");
}

QString SecretKeyStore::EntryName() {
    return QStringLiteral("form state key");
}

std::string SecretKeyStore::keyFilePath() const {
    if (folder_.empty())
        return KeyFileName;
    return platform::WithTrailingSeparator(folder_) + KeyFileName;
}

namespace {

std::string TooOpenText(const std::string& path) {
    return "Die Schlüsseldatei " + path +
           " wird nicht verwendet: sie muss eine gewöhnliche Datei des Benutzers mit den Rechten 0600 sein";
}

std::optional<SecretKey> TakeKey(QByteArray& data) {
    auto key =
        SecretKey::FromBytes(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    // The key has its own copy by now, so the source is wiped, also when its length was wrong and
    // no key came of it.
    sodium_memzero(data.data(), static_cast<std::size_t>(data.size()));
    return key;
}

std::optional<SecretKey> TakeKey(std::string& bytes) {
    auto key = SecretKey::FromBytes(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

} // namespace

// Gives the one key for new values, trying keyring entry, key file and new key in that order.
// lastPlace_ is set just before each return, so a throw leaves it as it was.
SecretKey SecretKeyStore::keyForProtecting() {
    KeychainAnswer answer = ReadKeychain();
    if (answer.kind == KeychainAnswer::Refused)
        throw FormStateError("Der Schlüsseldienst hat den Schlüssel verweigert: " + Text(answer.error));
    if (answer.kind == KeychainAnswer::Found) {
        auto key = TakeKey(answer.data);
        // Throwing keeps the damaged entry in place; going on could end in a new key while the old
        // entry still stands.
        if (!key)
            throw FormStateError("Der Schlüssel im Schlüsseldienst ist beschädigt; er bleibt, wie er ist");
        lastPlace_ = KeyPlace::SecretService;
        return *key;
    }

    // A key file made while no Secret Service answered stays in use, so its values keep opening.
    const std::string path = keyFilePath();
    std::string bytes;
    std::error_code ec;
    switch (platform::ReadKeyFile(path, bytes, ec)) {
    case platform::KeyFileStatus::Read: {
        auto key = TakeKey(bytes);
        if (!key)
            throw FormStateError("Die Schlüsseldatei " + path + " ist beschädigt; sie bleibt, wie sie ist");
        lastPlace_ = KeyPlace::KeyFile;
        return *key;
    }
    case platform::KeyFileStatus::TooOpen:
        throw FormStateError(TooOpenText(path));
    case platform::KeyFileStatus::Failed:
        throw FormStateError("Die Schlüsseldatei " + path +
                             " kann nicht gelesen werden: " + platform::ReasonText(ec));
    case platform::KeyFileStatus::Missing:
        break;
    }

    // Reached only when the key file is missing and the keyring has no entry or doesn't answer, so
    // a new key never displaces one that was found.
    SecretKey key = SecretKey::Random();
    // Only a keyring that answered "no entry" is offered the new key. With NoService the key goes
    // straight to the file.
    if (answer.kind == KeychainAnswer::NotFound) {
        const KeychainAnswer written = WriteKeychain(key);
        if (written.kind == KeychainAnswer::Refused)
            throw FormStateError("Der Schlüsseldienst hat das Speichern des Schlüssels verweigert: " +
                                 Text(written.error));
        if (written.kind == KeychainAnswer::Found) {
            lastPlace_ = KeyPlace::SecretService;
            return key;
        }
        // A service that answers but cannot store (no keyring to put it in): as if there were none.
    }
    if (!platform::CreateKeyFile(path, std::string(key.view()), ec)) {
        // Made by someone else meanwhile: that one is the key.
        if (ec == std::errc::file_exists &&
            platform::ReadKeyFile(path, bytes, ec) == platform::KeyFileStatus::Read)
            if (auto other = TakeKey(bytes)) {
                lastPlace_ = KeyPlace::KeyFile;
                return *other;
            }
        throw FormStateError("Die Schlüsseldatei " + path +
                             " kann nicht angelegt werden: " + platform::ReasonText(ec));
    }
    lastPlace_ = KeyPlace::KeyFile;
    return key;
}

// Gathers up to two keys, the keyring's first. Both are needed: values sealed with the file's key
// must still open once the keyring holds a key of its own. One unusable place doesn't stop the
// other from being read.
std::vector<SecretKey> SecretKeyStore::keysForOpening(std::string* unusable) {
    std::vector<SecretKey> keys;
    std::string why;
    KeychainAnswer answer = ReadKeychain();
    if (answer.kind == KeychainAnswer::Refused)
        why = "Der Schlüsseldienst hat den Schlüssel verweigert: " + Text(answer.error);
    if (answer.kind == KeychainAnswer::Found) {
        if (auto key = TakeKey(answer.data))
            keys.push_back(*key);
        else
            why = "Der Schlüssel im Schlüsseldienst ist beschädigt; er bleibt, wie er ist";
    }
    const std::string path = keyFilePath();
    std::string bytes;
    std::error_code ec;
    switch (platform::ReadKeyFile(path, bytes, ec)) {
    case platform::KeyFileStatus::Read:
        if (auto key = TakeKey(bytes))
            keys.push_back(*key);
        else if (why.empty())
            why = "Die Schlüsseldatei " + path + " ist beschädigt; sie bleibt, wie sie ist";
        break;
    case platform::KeyFileStatus::TooOpen:
        // The first reason stays: with a refusing keyring and a key file that is too open, the
        // caller hears of the refusal.
        if (why.empty())
            why = TooOpenText(path);
        break;
    case platform::KeyFileStatus::Failed:
        if (why.empty())
            why = "Die Schlüsseldatei " + path + " kann nicht gelesen werden: " + platform::ReasonText(ec);
        break;
    // A missing file is no problem to report. With no keyring entry either, both the list and the
    // reason stay empty, which tells the caller that there is no key to mend.
    case platform::KeyFileStatus::Missing:
        break;
    }
    // The reason is handed over even when keys were found: a refused keyring beside a good key
    // file gives one key and a reason. It therefore matters only for a value that none of the keys
    // opened.
    if (unusable)
        *unusable = why;
    return keys;
}

} // namespace trelvani::formstate
