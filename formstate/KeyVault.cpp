/*
 * Joins the key store to the sealing functions, so one vault can serve a whole walk over a form.
 * Sealing uses a single key, which is made if there is none yet; opening tries the keys found one
 * after another and makes none. The two sets of keys are fetched and kept separately.
 */
#include "formstate/PasswordProtection.h"
#include "formstate/PasswordVault.h"
#include "formstate/SecretKeyStore.h"

#include <vector>

namespace trelvani::formstate {

namespace {

// The key is fetched once and only when a password needs it: the Secret Service may ask the user.
class KeyVault final : public PasswordVault {
public:
    explicit KeyVault(std::string folder)
        : keys_(std::move(folder)) {}

    QString protect(const QString& text) override {
        if (!protecting_)
            protecting_ = keys_.keyForProtecting();
        return ProtectText(text, *protecting_);
    }

    std::optional<QString> open(const QString& stored) override {
        // An empty list is kept too, so several values that can't be opened cost one fetch, and
        // problem_ keeps that fetch's reason.
        if (!opening_)
            opening_ = keys_.keysForOpening(&problem_);
        for (const SecretKey& key : *opening_)
            if (auto text = UnprotectText(stored, key))
                return text;
        return std::nullopt;
    }

    std::string problem() const override { return problem_; }

private:
    SecretKeyStore keys_;
    std::optional<SecretKey> protecting_;
    std::optional<std::vector<SecretKey>> opening_;
    std::string problem_;
};

} // namespace

std::unique_ptr<PasswordVault> MakePasswordVault(const std::string& stateFolder) {
    return std::make_unique<KeyVault>(stateFolder);
}

} // namespace trelvani::formstate
