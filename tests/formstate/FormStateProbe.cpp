// A program that saves or loads the test form through the per-user state file, one process per
// step, so a test can check what stays on disk between two runs. The password comes on standard
// input, never on the command line.
#include "formstate/FormState.h"
#include "tests/formstate/TestForm.h"

#include <QApplication>
#include <QLineEdit>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString step = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (step != QLatin1String("save") && step != QLatin1String("load")) {
        std::cerr << "usage: FormStateProbe save|load   (password on standard input)\n";
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    try {
        trelvani::test::TestForm form(QStringLiteral("SambaForm"));
        if (step == QLatin1String("save")) {
            form.Passwort->setText(QString::fromStdString(password));
            form.Benutzer->setText(QStringLiteral("jörg"));
            trelvani::formstate::SaveFormState(form);
            return 0;
        }
        if (!trelvani::formstate::LoadFormState(form)) {
            std::cerr << "no saved state\n";
            return 1;
        }
        if (form.Passwort->text() != QString::fromStdString(password)) {
            std::cerr << "the password did not come back\n";
            return 1;
        }
        return 0;
    } catch (const trelvani::formstate::FormStateError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
