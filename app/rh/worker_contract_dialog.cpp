/*
 * Asks for the terms of a contract or of an amendment and hands them to the caller's send step.
 * showContractDialog builds an RhContractBody, whose fields start from the base record when there
 * is one, and puts it in a focus dialog with two buttons. On confirmation the body's draft is
 * taken once, sent, and returned as the dialog's result. The dialog does not know which contract
 * is amended: that stays with the caller, inside send. The attachment travels as a path, and no
 * file is opened here.
 */
#include "rh/worker_contract_dialog.h"

#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/url_utils.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/tap_frame.h"
#include "rh/rh_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The dialog's body: its fields and the attachment chosen so far.
class RhContractBody : public QWidget {
public:
    // Without a base the record is an empty object, so the same reads give the defaults: type
    // "CDI", full time, 38 hours and no function.
    explicit RhContractBody(const std::optional<Json>& base)
    {
        const Json record = base.value_or(Json::object());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        type = _line("rh-contract-type", json::text(record, "type", QStringLiteral("CDI")), QStringLiteral("Type"), column);
        // Starts empty for an amendment too: the start date of the base is not carried over, and
        // neither is its document.
        start = _line("rh-contract-start", {}, QStringLiteral("Date de début (AAAA-MM-JJ)"), column);
        workload = new QComboBox;
        workload->setObjectName(QStringLiteral("rh-contract-workload"));
        // Each item pairs the shown label with the code that draft sends, so a label can be
        // reworded without changing the form.
        workload->addItem(QStringLiteral("Temps plein"), QStringLiteral("full_time"));
        workload->addItem(QStringLiteral("Temps partiel"), QStringLiteral("part_time"));
        // findData gives 1 for "part_time" and -1 for a code that is not in the list. The max
        // below turns -1 into 0, so an unknown workload shows as full time instead of leaving the
        // box without a selection.
        const int preset = workload->findData(json::text(record, "workload_type", QStringLiteral("full_time")));
        workload->setCurrentIndex(std::max(0, preset));
        column->addWidget(tiskrelInputDecoration(workload, {.label = QStringLiteral("Temps de travail")}));
        hours = _line("rh-contract-hours", json::text(record, "weekly_hours", QStringLiteral("38")), QStringLiteral("Heures/semaine"), column);
        hours->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        function = _line("rh-contract-function", json::text(record, "function"), QStringLiteral("Fonction"), column);

        // Pressing anywhere on the row opens the file dialog. A second choice replaces the first,
        // as there is room for one attachment.
        attachmentRow = new TapFrame([this] { launch(this, _pick()); });
        attachmentRow->setObjectName(QStringLiteral("rh-contract-attachment"));
        TiskrelTheme::setRole(attachmentRow, QStringLiteral("card"));
        attachmentRow->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(attachmentRow);
        line->setContentsMargins(14, 10, 14, 10);
        line->addWidget(new TiskrelIconLabel(QStringLiteral("attach_file"), 22, [](const TiskrelColors& c) { return c.primary; }, attachmentRow));
        auto* texts = new QVBoxLayout;
        attachmentTitle = plainLabel(QStringLiteral("Pièce contractuelle"), attachmentRow, "rh-contract-attachment-title");
        attachmentTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall, 700));
        QLabel* hint = plainLabel(QStringLiteral("PDF ou image, maximum 15 Mo"), attachmentRow);
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        texts->addWidget(attachmentTitle);
        texts->addWidget(hint);
        line->addLayout(texts, 1);
        column->addWidget(attachmentRow);
    }

    RhContractDraft draft() const
    {
        // A snapshot of the fields, so later typing does not reach a draft already taken. Text is
        // trimmed, the workload is the item's code ("part_time", not "Temps partiel"), and the
        // hours go through rhDecimal. The start date stays the text that was typed.
        RhContractDraft made;
        made.form.type = type->text().trimmed();
        made.form.startsOn = start->text().trimmed();
        made.form.workloadType = workload->currentData().toString();
        made.form.weeklyHours = rhDecimal(hours->text());
        made.form.function = function->text().trimmed();
        // The path alone; the file is read when the draft is sent, so it has to be there still at
        // that moment.
        made.attachment = attachment;
        return made;
    }

    QLineEdit* type;
    QLineEdit* start;
    QComboBox* workload;
    QLineEdit* hours;
    QLineEdit* function;
    TapFrame* attachmentRow;
    QLabel* attachmentTitle;
    std::optional<QString> attachment;

private:
    static QLineEdit* _line(const char* key, const QString& value, const QString& label, QVBoxLayout* column)
    {
        // Created without a parent; the decoration placed in the column takes the field into the
        // form. The key becomes the object name, by which the field can be found.
        auto* field = new QLineEdit(value);
        field->setObjectName(QString::fromLatin1(key));
        column->addWidget(tiskrelInputDecoration(field, {.label = label}));
        return field;
    }

    QCoro::Task<void> _pick()
    {
        // Made before the await: g++ 12 mishandles a braced list inside one.
        const QStringList filters{QStringLiteral("Contrat (*.pdf *.png *.jpg *.jpeg)")};
        QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Pièce contractuelle"), filters);
        // Waiting here leaves the form usable, and the other fields keep their values.
        const std::optional<QString> path = co_await guarded(this, std::move(asked));
        if (!path || path->isEmpty())
            co_return; // the previous choice stays
        attachment = *path;
        // The name the server will get: what follows the last separator.
        attachmentTitle->setText(url::baseName(*path));
    }
};

} // namespace

QCoro::Task<std::optional<RhContractDraft>> showContractDialog(QWidget* context, std::optional<Json> base,
                                                               WriteStep<QCoro::Task<void>(RhContractDraft)> send)
{
    // Decides the wording alone: the title and the label of the confirm button. The values come
    // from the base itself, in the body.
    const bool amendment = base.has_value();
    // Captures by value, so the builder has its own base and send step whenever the dialog is
    // built.
    FocusRoute::Builder builder = [base, amendment, send](FocusRoute* route) -> QWidget* {
        auto* body = new RhContractBody(base);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"));
        cancel->setObjectName(QStringLiteral("rh-contract-cancel"));
        TiskrelTheme::setVariant(cancel, QStringLiteral("text"));
        // Closes the route with no draft, which the caller receives as an empty optional.
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* confirm = new QPushButton(amendment ? QStringLiteral("Créer l’avenant") : QStringLiteral("Créer"));
        confirm->setObjectName(QStringLiteral("rh-contract-confirm"));
        TiskrelTheme::setVariant(confirm, QStringLiteral("filled"));
        QObject::connect(confirm, &QPushButton::clicked, body, [body, send] {
            // Taken at the press and copied into the write, so what is sent and what the dialog
            // returns are the same draft.
            const RhContractDraft draft = body->draft();
            WriteStep<QCoro::Task<void>()> write = [send, draft](WriteHandle handle) { return send(handle, draft); };
            launch(body, dialogSaveThenClose(body, draft, std::move(write), {.unknown = AfterUnknown::notOfferedAgain("a contract has no key to look it up by; the worker reads again once the dialog closes")}));
        });
        auto* dialog = new FocusDialog(amendment ? QStringLiteral("Nouvel avenant") : QStringLiteral("Nouveau contrat"), body, {cancel, confirm});
        dialog->setObjectName(QStringLiteral("rh-contract-dialog"));
        return dialog;
    };
    co_return co_await showFocusDialog<RhContractDraft>(context, std::move(builder));
}
