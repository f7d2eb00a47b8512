#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace trelvani::formstate {

// The per-user key that protects stored passwords; wiped from memory when dropped.
class SecretKey {
public:
    static constexpr std::size_t Size = 32;
    SecretKey() = default;
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    static SecretKey Random();
    // Nothing unless bytes holds exactly Size bytes.
    static std::optional<SecretKey> FromBytes(std::string_view bytes);

    const unsigned char* data() const { return bytes_.data(); }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), Size}; }

private:
    std::array<unsigned char, Size> bytes_{};
};

enum class KeyPlace { SecretService, KeyFile };

// Where the key lives: in the Secret Service (through QtKeychain) whenever one answers on the
// session bus and can store it, else in a key file of the user's own, mode 0600, in the given
// folder. The keychain calls wait in a local event loop, so a QCoreApplication must exist.
class SecretKeyStore {
public:
    static constexpr const char* KeyFileName = "formstate.key";

    explicit SecretKeyStore(std::string keyFileFolder);

    // The key that protects new values: the Secret Service's; else an existing key file's; else a
    // new key, stored in the Secret Service, or in a new key file when no Secret Service can store
    // it. Throws FormStateError when none can be had: the Secret Service refuses access, or the
    // key file is damaged, unusable or open to others.
    SecretKey keyForProtecting();
    // Every stored key that can be reached (the Secret Service's first, then the key file's), so
    // that a value protected while the Secret Service was away still opens. Never creates a key.
    // unusable receives why a key that is there could not be taken (refused, damaged, open to
    // others), empty when every key there was taken.
    std::vector<SecretKey> keysForOpening(std::string* unusable = nullptr);

    // Where the last key handed out came from.
    KeyPlace lastPlace() const { return lastPlace_; }
    std::string keyFilePath() const;

    // The entry in the Secret Service.
    static QString ServiceName();
    static QString EntryName();

private:
    std::string folder_;
    KeyPlace lastPlace_ = KeyPlace::SecretService;
};

} // namespace trelvani::formstate
