/*
 * Follows the password key between the Secret Service and the key file, both through
 * SecretKeyStore directly and through saving and loading a TestForm. The tests share one Secret
 * Service entry, which outlives each of them, so those that need it absent delete it first. Stores
 * built on a TempTree have a key file of their own, while saving and loading a form uses the one
 * in the state folder. Reading the entry with a separate keychain job keeps the checks independent
 * of the store.
 */
#include "common/IniFile.h"
#include "common/StateFolder.h"
#include "formstate/FormState.h"
#include "formstate/PasswordProtection.h"
#include "formstate/SecretKeyStore.h"
#include "platform/SecretKeyFile.h"
#include "tests/formstate/TestForm.h"
#include "tests/support/TempTree.h"

#include <QEventLoop>
#include <QLineEdit>
#include <filesystem>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

// Runs inside a private session bus with gnome-keyring as the Secret Service (with-secret-service.sh).
namespace trelvani::test {
namespace {

namespace fs = std::filesystem;
using formstate::KeyPlace;
using formstate::SecretKeyStore;

// Runs a keychain job to its end.
void Run(QKeychain::Job& job) {
    // The callers keep their jobs on the stack, so the job must not delete itself when it
    // finishes.
    job.setAutoDelete(false);
    job.setKey(SecretKeyStore::EntryName());
    QEventLoop loop;
    // Connected before the start, so that the signal ending the loop can't be missed.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

// What the Secret Service itself holds under the store's entry, asked without the store; nothing
// when it holds no such entry.
std::optional<QByteArray> StoredInSecretService() {
    QKeychain::ReadPasswordJob job(SecretKeyStore::ServiceName());
    Run(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    // Any other error fails the test but still returns the data, since ASSERT can't be used in a
    // function that returns a value.
    EXPECT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
    return job.binaryData();
}

// The job's own error is not looked at, because the entry may already be absent; reading it again
// decides whether the deletion holds.
void DeleteFromSecretService() {
    QKeychain::DeletePasswordJob job(SecretKeyStore::ServiceName());
    Run(job);
    ASSERT_TRUE(!StoredInSecretService());
}

std::string StateKeyFile() {
    return common::InitStateLocations().StateFolder + SecretKeyStore::KeyFileName;
}

TEST(SecretService, HoldsTheKeyAndNoKeyFileIsMade) {
    TempTree tree;
    SecretKeyStore store(tree.rootText());
    // With the entry gone, the key asked for next has to be a new one, and the store has to put it
    // into the Secret Service.
    DeleteFromSecretService();
    const formstate::SecretKey key = store.keyForProtecting();
    EXPECT_EQ(store.lastPlace(), KeyPlace::SecretService);
    // The fallback "none" turns a missing entry into a readable mismatch instead of reading an
    // empty optional.
    EXPECT_EQ(StoredInSecretService().value_or("none").toStdString(), std::string(key.view()));
    EXPECT_FALSE(fs::exists(store.keyFilePath()));

    // Later calls, also of another store object, find the same key.
    SecretKeyStore later(tree.rootText());
    EXPECT_EQ(later.keyForProtecting().view(), key.view());
    const auto opening = later.keysForOpening();
    // Just one key, as there is no key file beside the entry to supply a second.
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].view(), key.view());
    EXPECT_EQ(later.lastPlace(), KeyPlace::SecretService);
}

TEST(SecretService, AFormsPasswordIsProtectedWithTheKeyFromTheSecretService) {
    TempTree tree;
    const fs::path state = tree.path("trelvani.ini");
    TestForm form(QStringLiteral("SambaForm"));
    form.Passwort->setText(QStringLiteral("Geheim-Wort"));
    formstate::SaveFormStateToFile(form, QString::fromStdString(state.string()), form.objectName());
    common::IniFile ini;
    std::error_code ec;
    ASSERT_TRUE(ini.Load(state.string(), ec));
    EXPECT_TRUE(ini.ReadString("SambaForm", "Passwort", "").starts_with("enc1:"));

    // A second form starts with an empty password field, so the text found below can only have
    // come from the file.
    TestForm again(QStringLiteral("SambaForm"));
    ASSERT_TRUE(
        formstate::LoadFormStateFromFile(again, QString::fromStdString(state.string()), again.objectName()));
    EXPECT_EQ(again.Passwort->text(), QStringLiteral("Geheim-Wort"));
    EXPECT_FALSE(fs::exists(StateKeyFile()));
}

TEST(SecretService, AKeyFileFromATimeWithoutTheSecretServiceStaysInUse) {
    TempTree tree;
    DeleteFromSecretService();
    const auto fileKey = formstate::SecretKey::Random();
    std::error_code ec;
    SecretKeyStore store(tree.rootText());
    // The file is there before the first key is asked for, and the Secret Service is empty. The
    // store must then take the file's key rather than make a new one.
    ASSERT_TRUE(platform::CreateKeyFile(store.keyFilePath(), std::string(fileKey.view()), ec));
    EXPECT_EQ(store.keyForProtecting().view(), fileKey.view());
    EXPECT_EQ(store.lastPlace(), KeyPlace::KeyFile);
    EXPECT_FALSE(StoredInSecretService()); // no second key was made
}

TEST(SecretService, AValueProtectedWithTheKeyFileOpensBesideTheSecretServicesKey) {
    TempTree tree;
    const fs::path state = tree.path("trelvani.ini");
    const auto fileKey = formstate::SecretKey::Random();
    // This store's tree has no key file, so its key comes from the Secret Service, where it is
    // made if the entry is absent, as after the test above.
    const formstate::SecretKey serviceKey = SecretKeyStore(tree.rootText()).keyForProtecting();
    // If both keys were equal, the checks on which one opens the value would prove nothing.
    ASSERT_NE(serviceKey.view(), fileKey.view());
    std::error_code ec;
    ASSERT_TRUE(platform::CreateKeyFile(StateKeyFile(), std::string(fileKey.view()), ec));
    // Written by hand because a save would protect with the Secret Service's key, and the load has
    // to meet a value that only the key file's key opens.
    tree.file("trelvani.ini", "[SambaForm]\r\nSektionVorhanden=1\r\nPasswort=" +
                                  formstate::ProtectText(QStringLiteral("Alt-Wort"), fileKey).toStdString() +
                                  "\r\n[Check]\r\nWroteSuccesful=1\r\n");

    TestForm form(QStringLiteral("SambaForm"));
    ASSERT_TRUE(
        formstate::LoadFormStateFromFile(form, QString::fromStdString(state.string()), form.objectName()));
    EXPECT_EQ(form.Passwort->text(), QStringLiteral("Alt-Wort"));

    // The next save protects with the Secret Service's key.
    formstate::SaveFormStateToFile(form, QString::fromStdString(state.string()), form.objectName());
    common::IniFile ini;
    ASSERT_TRUE(ini.Load(state.string(), ec));
    const QString stored = QString::fromStdString(ini.ReadString("SambaForm", "Passwort", ""));
    EXPECT_EQ(formstate::UnprotectText(stored, serviceKey), QStringLiteral("Alt-Wort"));
    // Shows that the save protected the password anew instead of carrying the old value over.
    EXPECT_FALSE(formstate::UnprotectText(stored, fileKey));
    // The state folder outlasts this test's tree, and a file left there would break the check for
    // no key file in the form test above if that ran later.
    fs::remove(StateKeyFile());
}

} // namespace
} // namespace trelvani::test
