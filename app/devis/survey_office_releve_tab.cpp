/*
 * Builds the survey's first tab from the loaded JSON and runs the actions behind its buttons. The
 * tab is one column: an information card, a card for each answer, then a card for each photo, with
 * edit buttons only while the survey is editable. The edits open a form or the answer editor,
 * whose save step turns the result into a small change object and hands it to _officeSave.
 * Finalising, photo uploads, photo views and the execution sheet call the office service directly.
 * The actions are coroutines, so what they need after a wait is copied or captured by value.
 */
#include "core/platform/platform_channels.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/french_dates.h"
#include "core/widgets/pdf_viewer_page.h"
#include "core/widgets/picture_import.h"
#include "core/widgets/tap_frame.h"
#include "core/widgets/workspace.h"
#include "devis/survey_answer_editor.h"
#include "devis/survey_office_page.h"
#include "devis/survey_office_rules.h"
#include "devis/survey_photo_viewer.h"
#include "devis/survey_settings_kit.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A card of the first tab: a title, a subtitle when there is one, and the
// trailing buttons.
QWidget* releveRow(const QString& key, const QString& title, const QString& subtitle, const QList<QWidget*>& trailing,
                   QWidget* lead = nullptr)
{
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    if (lead)
        row->addWidget(lead, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(survey_settings::text(title, inner, true));
    if (!subtitle.isEmpty()) {
        QLabel* below = survey_settings::text(subtitle, inner);
        TiskrelTheme::setTextRole(below, QStringLiteral("hint"));
        texts->addWidget(below);
    }
    // The stretch gives the texts all the spare width, which pushes the trailing buttons to the
    // right edge.
    row->addLayout(texts, 1);
    for (QWidget* button : trailing)
        row->addWidget(button, 0, Qt::AlignVCenter);
    auto* card = new TiskrelWorkspaceCard(inner);
    // Cards of one kind share the same object name, so it identifies the kind of card and not a
    // single entry.
    card->setObjectName(key);
    return card;
}

// The execution sheet, as the server made it.
QCoro::Task<QByteArray> releveSheetBytes(SurveyOfficeService office)
{
    // The service is taken by value and lives in the coroutine's frame, so the request does not
    // lean on the caller's copy while it waits.
    const HttpResponse response = co_await office.executionSheet();
    co_return response.body;
}

} // namespace

// Reads _survey without a check, so the survey must be loaded before the tab is built. The widgets
// are a snapshot of that JSON: a later change shows only once the tab is built again. The returned
// column has no parent, and the caller has to place it.
QWidget* SurveyOfficePage::_releveTab()
{
    const Json& survey = *_survey;
    // Read once, so that the information, answer and photo sections agree on whether their buttons
    // are there.
    const bool edit = editable();
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(22, 18, 22, 22);
    layout->setSpacing(0);

    auto* info = new QWidget;
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(16, 14, 16, 14);
    infoColumn->setSpacing(10);
    // The heading depends on "finalized_at" alone, while the buttons under it depend on
    // editable().
    QLabel* heading = survey_settings::text(json::at(survey, "finalized_at").is_null() ? QStringLiteral("Relevé modifiable")
                                                                                       : QStringLiteral("Relevé finalisé"),
                                            info, true);
    heading->setObjectName(QStringLiteral("survey-info-heading"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium, 700));
    infoColumn->addWidget(heading);
    if (edit) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addWidget(button(QStringLiteral("Modifier les informations"), [this] { return notes(); }, QStringLiteral("edit"),
                                  QStringLiteral("survey-edit-info")));
        buttons->addWidget(button(QStringLiteral("Finaliser"), [this] { return finalize(); }, QStringLiteral("task_alt"),
                                  QStringLiteral("survey-finalize")));
        buttons->addStretch(1);
        infoColumn->addLayout(buttons);
    }
    for (const char* key : {"desired_work_date", "general_notes", "access_constraints", "internal_notes"}) {
        QString value = json::text(survey, key);
        // The keys are C strings: qstrcmp compares their characters, where == would compare
        // addresses.
        if (qstrcmp(key, "desired_work_date") == 0)
            value = frenchDateTimeOfIso(value, value);
        // An empty value gets no label, so the card holds only what was filled in. The key
        // completes the object name, as in "survey-info-general_notes"; the temporary QByteArray
        // lives until the call ends, which keeps its pointer valid.
        if (!value.isEmpty())
            infoColumn->addWidget(plainLabel(value, info, (QByteArray("survey-info-") + key).constData()));
    }
    auto* infoCard = new TiskrelWorkspaceCard(info);
    infoCard->setObjectName(QStringLiteral("survey-info"));
    layout->addWidget(infoCard);

    for (const Json& answer : maps(json::at(survey, "answers"))) {
        QList<QWidget*> trailing;
        if (edit) {
            QPushButton* change = survey_settings::iconButton(QStringLiteral("edit"), QStringLiteral("Modifier"),
                                                              QStringLiteral("survey-answer-edit"), nullptr);
            // The answer is captured by value because the click comes long after this loop's list
            // is gone. The explicit this-> is needed, since the loop variable hides the method of
            // the same name.
            _opens(change, [this, answer] { return this->answer(answer); });
            trailing.append(change);
        }
        layout->addWidget(releveRow(QStringLiteral("survey-answer"), survey_office::answerTitle(survey, answer),
                                    survey_office::answerText(json::at(answer, "value")), trailing));
    }

    if (edit) {
        layout->addSpacing(4);
        auto* add = new QHBoxLayout;
        // The photos read again show whether a lost upload arrived.
        add->addWidget(button(QStringLiteral("Ajouter une photo"),
                              PressWrite{[this](WriteHandle write) { return photo(write); }, AfterUnknown::reload([this] { return load(); })},
                              QStringLiteral("add_a_photo"), QStringLiteral("survey-add-photo")));
        add->addStretch(1);
        layout->addLayout(add);
        layout->addSpacing(12);
    }

    for (const Json& shot : maps(json::at(survey, "photos"))) {
        // The first non-empty name wins: the caption, then the uploaded file's name, then the
        // plain word "Photo".
        QString name = json::text(shot, "caption");
        if (name.isEmpty())
            name = json::text(shot, "original_name");
        if (name.isEmpty())
            name = QStringLiteral("Photo");
        QList<QWidget*> trailing;
        if (edit) {
            QPushButton* change = survey_settings::iconButton(QStringLiteral("edit"), QStringLiteral("Légende"),
                                                              QStringLiteral("survey-photo-caption"), nullptr);
            // The copy of the photo's JSON keeps the handler valid after the loop, as for the
            // answers.
            _opens(change, [this, shot] { return caption(shot); });
            trailing.append(change);
        }
        auto* icon = new TiskrelIconLabel(QStringLiteral("photo"), 22, [](const TiskrelColors& c) { return c.primary; });
        QWidget* row = releveRow(QStringLiteral("survey-photo-row"), name, {}, trailing, icon);
        // The whole card opens the photo, and it does so outside the edit test, so photos can
        // still be viewed once the survey is locked.
        auto* tap = new TapFrame([this, shot] { launch(this, showPhoto(shot)); });
        tap->setObjectName(QStringLiteral("survey-photo"));
        auto* tapLayout = new QVBoxLayout(tap);
        // Without margins the frame adds nothing around the card, which keeps photo cards aligned
        // with answer cards.
        tapLayout->setContentsMargins(0, 0, 0, 0);
        tapLayout->addWidget(row);
        layout->addWidget(tap);
    }
    // Takes the leftover height, so that a short survey stays packed at the top.
    layout->addStretch(1);
    return column;
}

// Opens the information form on the survey's present texts. With no survey loaded, an empty object
// stands in and the fields start empty.
QCoro::Task<void> SurveyOfficePage::notes()
{
    const Json& survey = _survey.value_or(Json::object());
    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Modifier le relevé");
    layout.fields = {{QStringLiteral("title"), QStringLiteral("Titre")},
                     {QStringLiteral("desired_work_date"), QStringLiteral("Date souhaitée")},
                     {QStringLiteral("general_notes"), QStringLiteral("Notes générales")},
                     {QStringLiteral("access_constraints"), QStringLiteral("Contraintes d’accès")},
                     {QStringLiteral("internal_notes"), QStringLiteral("Notes internes")}};
    // Each field's key is also the survey's JSON key, so this one loop fills the whole form. A
    // field added above must keep that match.
    for (const auto& [key, label] : layout.fields)
        layout.initial[key.toStdString()] = json::text(survey, key.toUtf8().constData()).toStdString();
    // The title is sent along with the other four texts, so a blank one would be sent as the new
    // title.
    layout.requiredFields = {QStringLiteral("title")};
    WorkspaceFormSave save = [this](WriteHandle write, Json values) { return _officeSave(write, survey_office::informationChange(values)); };
    (void)co_await form(std::move(layout), std::move(save));
}

// The photo is taken by value because the form stays open across a wait. Only its id goes on to
// the save step.
QCoro::Task<void> SurveyOfficePage::caption(Json photo)
{
    const QString id = json::text(photo, "id");
    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Légende de la photo");
    layout.fields = {{QStringLiteral("caption"), QStringLiteral("Légende")}};
    // Only a real caption prefills the field. The file name that the card shows in its absence is
    // left out, so it is not saved as a caption by accident.
    layout.initial = Json{{"caption", json::text(photo, "caption").toStdString()}};
    WorkspaceFormSave save = [this, id](WriteHandle write, Json values) {
        return _officeSave(write, survey_office::captionChange(id, json::text(values, "caption")));
    };
    (void)co_await form(std::move(layout), std::move(save));
}

// A form without fields serves as the confirmation: its title asks the question, and the save step
// ignores the empty values.
QCoro::Task<void> SurveyOfficePage::finalize()
{
    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Finaliser le relevé ? Les pièces seront verrouillées pour commencer le chiffrage.");
    WorkspaceFormSave save = [this](WriteHandle write, Json) { return _finalizeSave(write); };
    (void)co_await form(std::move(layout), std::move(save));
}

// Failures are not caught here: they leave through the task and reach whoever awaits the save. The
// server's reply is dropped.
QCoro::Task<void> SurveyOfficePage::_finalizeSave(WriteHandle write)
{
    QCoro::Task<Json> finalizing = _office.finalize(write);
    (void)co_await guarded(this, std::move(finalizing));
}

// Opens the editor with the choices of the template question that the answer belongs to. When no
// question matches, the list of options is empty and the label comes from the answer's own key.
QCoro::Task<void> SurveyOfficePage::answer(Json answer)
{
    const std::optional<Json> question = survey_office::questionOf(*_survey, answer);
    const QList<Json> options = question ? maps(json::at(*question, "options")) : QList<Json>();
    const QString label = survey_office::answerTitle(*_survey, answer);
    // An object answer is edited by its inner value: {"value": 12, "unit": "m"} opens the editor
    // on 12.
    const Json value = survey_office::answerValue(json::at(answer, "value"));

    // The new value goes alone: sibling keys of an object value are not sent back.
    const QString id = json::text(answer, "id");
    WriteStep<QCoro::Task<void>(Json)> save = [this, id](WriteHandle write, Json result) {
        // The editor hands back an object whose "value" is the new answer. For id 7 and value 12
        // the change is {"answers": {"7": 12}}.
        return _officeSave(write, survey_office::answerChange(id, json::at(result, "value")));
    };
    co_await guarded(this, editSurveyAnswer(this, options, label, value, std::move(save)));
}

// Runs inside the button's press and uses its write handle for the upload. The steps are choosing
// a file, importing it, sending it and reading the survey again.
QCoro::Task<void> SurveyOfficePage::photo(WriteHandle write)
{
    const QStringList filters{QStringLiteral("Photo (*.jpg *.jpeg *.png *.webp)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Ajouter une photo"), filters);
    const std::optional<QString> path = co_await guarded(this, std::move(asked));
    // Closing the file dialog ends the press here, before anything is sent.
    if (!path || path->isEmpty())
        co_return;
    const SurveyOfficeService office = _office;
    // Import and upload share one try block, so a picture that cannot be imported is reported in
    // the same way as a refused upload.
    try {
        const PictureImport options{.longestSide = 2400, .quality = 85};
        const GalleryImage picture = co_await guarded(this, importPicture(*path, options));
        // Only the file's own name reaches the server, never the local folders.
        QCoro::Task<Json> uploading = office.uploadPhoto(write, survey_office::photoUploadName(picture.fileName), picture.bytes);
        (void)co_await guarded(this, std::move(uploading));
    } catch (const Cancelled&) {
        // Handled ahead of the general case, so that a cancelled wait travels on and is not shown
        // as a failure.
        throw;
    } catch (const std::exception& failure) {
        // A lost upload is the press's: it reads the photos again first.
        if (isOutcomeUnknown(failure))
            throw;
        // The outcome is known here, so the message is enough and the survey is not read again.
        toast(failure);
        co_return;
    }
    // Reached only after a successful upload; the reload brings the new photo into the survey.
    co_await load();
}

// Fetches the photo's bytes, decodes them and opens the viewer. A failed request and an
// undecodable image each end with a message and no dialog.
QCoro::Task<void> SurveyOfficePage::showPhoto(Json photo)
{
    const SurveyOfficeService office = _office;
    QImage image;
    try {
        QCoro::Task<HttpResponse> reading = office.photo(json::text(photo, "id"));
        const HttpResponse response = co_await guarded(this, std::move(reading));
        image = surveyPhotoImage(response.body);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        toast(failure);
        co_return;
    }
    // Decoding reports failure through a null image and not an exception, so the catch above does
    // not cover it.
    if (image.isNull()) {
        toast(QStringLiteral("La photo ne peut pas être affichée."));
        co_return;
    }
    co_await guarded(this, showSurveyPhoto(this, std::move(image)));
}

// Does nothing until a survey is loaded.
QCoro::Task<void> SurveyOfficePage::pdf()
{
    if (!_survey)
        co_return;
    // The loader holds its own copy of the service and not the page. It only calls the coroutine,
    // which takes another copy, so the returned task does not depend on the lambda staying alive.
    PdfLoader loader = [office = _office] { return releveSheetBytes(office); };
    co_await guarded(this, openPdfViewer(this, survey_office::sheetFileName(_surveyId), std::move(loader),
                                         QStringLiteral("Fiche d’exécution")));
}
