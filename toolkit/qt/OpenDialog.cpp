#include "toolkit/OpenDialog.h"

#include "toolkit/Application.h"
#include "toolkit/qt/QtSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// Windows lists with "*.*" every name, with or without a dot, and with a three-letter
// extension such as "*.htm" also the longer ones that begin with it (.html). Qt's filters
// already ignore the letter case.
QStringList WindowsPatterns(const QString& pattern) {
    if (pattern == "*.*") {
        return {"*"};
    }
    static const QRegularExpression threeLetterExtension(R"(\.[^.*?\[\]]{3}$)");
    if (threeLetterExtension.match(pattern).hasMatch()) {
        return {pattern, pattern + "[!.]*"};
    }
    return {pattern};
}

struct NameFilter {
    QString description;
    QStringList patterns;
    QString ForQt() const { return description + " (" + patterns.join(' ') + ")"; }
};

std::vector<NameFilter> ParseFilter(const std::string& filter) {
    const QStringList parts = FromUtf8(filter).split('|');
    std::vector<NameFilter> filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        NameFilter entry{parts[i], {}};
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            entry.patterns += WindowsPatterns(pattern.trimmed());
        }
        filters.push_back(entry);
    }
    return filters;
}

// Qt takes the names selected in the list over the names typed in the name box, and its
// list selects only the typed names that the filter shows: "c.txt" "a.HTM" under "*.htm"
// would come back as a.HTM alone. The name box always holds the whole choice (clicks in the
// list write into it), so the typed names are what counts; Qt checks them on accept.
class TypedNamesDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        auto* names = findChild<QLineEdit*>("fileNameEdit");
        auto* list = findChild<QAbstractItemView*>("listView");
        if (names != nullptr && list != nullptr && !names->text().isEmpty()) {
            const QString typed = names->text();
            list->selectionModel()->clearSelection();
            names->setText(typed);
        }
        QFileDialog::accept();
    }
};

} // namespace

bool TOpenDialog::ExecuteDialog() {
    const auto has = [this](TOpenOption option) { return options_.count(option) != 0; };
    QWidget* parent =
        Application->MainForm() != nullptr ? Application->MainForm()->Widget() : nullptr;
    TypedNamesDialog dialog(parent, FromUtf8(title_));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (has(ofAllowMultiSelect)) {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else if (has(ofFileMustExist)) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
    }

    QStringList qtFilters;
    for (const NameFilter& filter : ParseFilter(filter_)) {
        qtFilters += filter.ForQt();
    }
    if (!qtFilters.isEmpty()) {
        dialog.setNameFilters(qtFilters);
        const int index = filterIndex_ >= 1 && filterIndex_ <= qtFilters.size() ? filterIndex_ : 1;
        dialog.selectNameFilter(qtFilters[index - 1]);
    }
    if (!fileName_.empty()) {
        const QFileInfo last(QFile::decodeName(fileName_.c_str()));
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (!has(ofHideReadOnly)) {
        auto* readOnly = new QCheckBox(QString::fromUtf8("Schreibgeschützt öffnen"), &dialog);
        readOnly->setObjectName("readOnlyCheckBox");
        readOnly->setChecked(has(ofReadOnly));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            grid->addWidget(readOnly, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (!has(ofEnableSizing)) {
        dialog.setSizeGripEnabled(false);
        dialog.setFixedSize(dialog.sizeHint());
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    for (const QString& file : dialog.selectedFiles()) {
        const QByteArray bytes = QFile::encodeName(file);
        files_.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return true;
}
