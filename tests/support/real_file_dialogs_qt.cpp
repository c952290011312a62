// Qt's file dialogs, driven as an operator drives them.
#include "real_file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

void RealFileDialogs::TypeInNext(const std::string& folder, const std::string& utf8Name)
{
    const QString name = QString::fromStdString(utf8Name);
    QTimer::singleShot(0, qApp, [folder, name] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* files = qobject_cast<QFileDialog*>(w);
            if (!files || !files->isVisible()) continue;
            files->setDirectory(QFile::decodeName(folder.c_str()));
            files->selectFile(name);
            // A dialog that refuses the name (saying why in a box of its own) is given up,
            // so that the test fails rather than waits.
            QTimer::singleShot(0, files, [files] {
                if (!files->isVisible()) return; // accepted
                for (QMessageBox* box : files->findChildren<QMessageBox*>()) box->reject();
                files->reject();
            });
            static_cast<QDialog*>(files)->accept(); // QFileDialog keeps its override protected
            return;
        }
    });
}
