// The form state store on Windows: passwords protected with the system's data protection for the logged-on
// user.
#include "common/IniFile.h"
#include "formstate/FormState.h"
#include "tests/formstate/TestForm.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace trelvani::test {
namespace {

namespace fs = std::filesystem;
using common::IniFile;

QString Q(const fs::path& p) {
    return QString::fromStdWString(p.wstring());
}

std::string Stored(const fs::path& state) {
    return IniFile::FromBytes(ReadFile(state)).ReadString("TestForm", "Passwort", "<none>");
}

class FormStateWin32Test : public ::testing::Test {
protected:
    // The umlaut in the folder name makes saving and loading go through a path that is not plain
    // ASCII.
    void SetUp() override { state = tree.folder("Zustand ä") / "trelvani.ini"; }
    void save(QWidget& form) { formstate::SaveFormStateToFile(form, Q(state), QStringLiteral("TestForm")); }
    bool load(QWidget& form) {
        return formstate::LoadFormStateFromFile(form, Q(state), QStringLiteral("TestForm"));
    }
    // Writes a state file by hand, so a test can choose a password line that a save would not
    // produce. The temporary stream is closed at the end of the statement, so a load that follows
    // sees the whole file.
    void writeState(const std::string& passwordLine) {
        std::ofstream(state, std::ios::binary) << "[TestForm]\r\nSektionVorhanden=1\r\n"
                                               << passwordLine << "\r\n[Check]\r\nWroteSuccesful=1\r\n";
    }

    TempTree tree;
    fs::path state;
};

TEST_F(FormStateWin32Test, APasswordIsStoredProtectedForTheUserAndComesBackWithTheOtherValues) {
    TestForm form;
    form.Passwort->setText(QStringLiteral("pässwort€"));
    form.Benutzer->setText(QStringLiteral("jörg"));
    form.Server->setEditText(QStringLiteral("\\\\nas\\daten"));
    save(form);

    const std::string stored = Stored(state);
    EXPECT_TRUE(stored.starts_with("dpapi1:")) << stored;
    const std::string file = ReadFile(state);
    EXPECT_EQ(file.find("pässwort"), std::string::npos);
    EXPECT_EQ(file.find("p\xE4sswort"), std::string::npos); // nor in the ANSI code page

    TestForm again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.Passwort->text(), QStringLiteral("pässwort€"));
    EXPECT_EQ(again.Benutzer->text(), QStringLiteral("jörg"));
    EXPECT_EQ(again.Server->currentText(), QStringLiteral("\\\\nas\\daten"));
}

TEST_F(FormStateWin32Test, AClearPasswordIsLoadedAsItStandsAndWrittenProtectedAtTheNextSave) {
    writeState("Passwort=Klartext");
    TestForm form;
    ASSERT_TRUE(load(form));
    EXPECT_EQ(form.Passwort->text(), QStringLiteral("Klartext"));

    save(form);
    EXPECT_TRUE(Stored(state).starts_with("dpapi1:"));
    EXPECT_EQ(ReadFile(state).find("Klartext"), std::string::npos);
    TestForm again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.Passwort->text(), QStringLiteral("Klartext"));
}

TEST_F(FormStateWin32Test, EachSaveProtectsAfreshAndAnEmptyPasswordStaysEmpty) {
    TestForm form;
    form.Passwort->setText(QStringLiteral("Geheim"));
    save(form);
    const std::string first = Stored(state);
    save(form);
    // The same password saved twice gives two different stored values, so comparing stored text
    // cannot tell whether a password changed.
    EXPECT_NE(Stored(state), first);

    form.Passwort->clear();
    save(form);
    EXPECT_EQ(Stored(state), "");
    // The edit is filled before the load so that the empty result must come from the stored empty
    // value, not from an edit that was left alone.
    form.Passwort->setText(QStringLiteral("vorher"));
    ASSERT_TRUE(load(form));
    EXPECT_EQ(form.Passwort->text(), QString());
}

TEST_F(FormStateWin32Test, AProtectedValueThatCannotBeOpenedLeavesTheEditUnchanged) {
    TestForm form;
    form.Passwort->setText(QStringLiteral("Geheim"));
    save(form);
    const std::string good = Stored(state);
    ASSERT_TRUE(good.starts_with("dpapi1:"));
    // A character of the blob's closing check value changed (Wine, unlike Windows, does not check every
    // byte before it).
    std::string flipped = good;
    // Counted from the end, this is the first character of the last but one base64 group of four,
    // so it is not '=' padding. Swapping in 'A' or 'B' stays within the base64 alphabet: the text
    // still decodes, and it is the unprotecting that has to fail.
    const std::size_t at = good.size() - 8;
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';

    // Spoiled, cut short, empty, not base64, and a value protected on Linux with a key of its own.
    for (const std::string& bad :
         {flipped, good.substr(0, 40), std::string("dpapi1:"), std::string("dpapi1:!!!!"),
          std::string("enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}) {
        SCOPED_TRACE(bad);
        writeState("Passwort=" + bad);
        TestForm other;
        other.Passwort->setText(QStringLiteral("vorher"));
        // The load as a whole still succeeds; a password that cannot be opened costs just that one
        // value. "vorher" shows that the edit was neither cleared nor filled with the raw stored
        // text.
        ASSERT_TRUE(load(other));
        EXPECT_EQ(other.Passwort->text(), QStringLiteral("vorher"));
    }
}

} // namespace
} // namespace trelvani::test
