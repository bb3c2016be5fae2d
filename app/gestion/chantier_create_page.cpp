/*
 * Offers a form for a client, a title and an optional reference, and creates a work site from it.
 * The header action runs _save(), which checks the input, builds the request with body(), sends it
 * and closes the page with the created record. The picked client is kept in _client, apart from
 * the text fields, so the leave guard has to watch it separately.
 */
#include "gestion/chantier_create_page.h"

#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/workspace.h"
#include "gestion/widgets/gestion_client_field.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ChantierCreatePage::ChantierCreatePage(GestionService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Nouveau chantier"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("chantier-create-page"));
    setEyebrow(QStringLiteral("Chantiers"));
    setIcon(QStringLiteral("add_business"));

    // _client is what saving and the leave guard read; setValue() makes the field show the same
    // choice. The callback uses _clientField, which is assigned only after the field's constructor
    // returns, so it must not run during that construction.
    _clientField = new GestionClientField(_service, std::nullopt, [this](std::optional<Json> client) {
        _client = std::move(client);
        _clientField->setValue(_client);
    });
    _title = new QLineEdit;
    _title->setObjectName(QStringLiteral("chantier-title"));
    _title->setPlaceholderText(QStringLiteral("Intitulé du chantier"));
    _reference = new QLineEdit;
    _reference->setObjectName(QStringLiteral("chantier-reference"));
    _reference->setPlaceholderText(QStringLiteral("Facultatif"));

    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new TiskrelFormRow(QStringLiteral("Client"), _clientField, QStringLiteral("person")));
    column->addWidget(new TiskrelFormRow(QStringLiteral("Intitulé"), _title, QStringLiteral("construction")));
    column->addWidget(new TiskrelFormRow(QStringLiteral("Référence"), _reference, QStringLiteral("sell")));

    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(16, 16, 16, 24);
    innerColumn->addWidget(new TiskrelWorkspace(new TiskrelFormCard(rows), 860));
    innerColumn->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    setBody(scroll);
    _publishActions();
    TiskrelLeaveGuard::trackInputs(rows);
    // The client is picked, not typed.
    TiskrelLeaveGuard::trackState(this, [this] { return _client.has_value(); });
    TiskrelLeaveGuard::setQuestion(this, QStringLiteral("Annuler la création ?"));
}

// Sends the client both as its identifier and as a full copy. Texts are trimmed, and a blank
// reference is left out: the title " Toiture " with the reference " " gives "Toiture" and no
// "reference" key.
Json ChantierCreatePage::body(const Json& client, const QString& title, const QString& reference)
{
    Json body = Json::object();
    body["client_uuid"] = json::str(GestionClientField::uuidOf(client));
    body["client_snapshot"] = client;
    body["title"] = json::str(title.trimmed());
    if (!reference.trimmed().isEmpty())
        body["reference"] = json::str(reference.trimmed());
    return body;
}

// The key "chantier-save" is also what isSaving() looks up, so both places must change together.
void ChantierCreatePage::_publishActions()
{
    setActions({{.key = QStringLiteral("chantier-save"),
                 .icon = QStringLiteral("check"),
                 .label = QStringLiteral("Créer le chantier"),
                 .press = PressWrite{[this](WriteHandle write) { return _save(write); }, AfterUnknown::notOfferedAgain("a new record has no key to look it up by; the list reads again once the page is left")},
                 .pressOwner = this,
                 .filled = true}});
}

bool ChantierCreatePage::isSaving() const
{
    return isPressRunning(this, QStringLiteral("chantier-save"));
}

QCoro::Task<void> ChantierCreatePage::_save(WriteHandle write)
{
    // A title made only of spaces counts as missing. This returns before any request, with the
    // form left as it is.
    if (!_client || _title->text().trimmed().isEmpty()) {
        showSnackBar(this, QStringLiteral("Choisis un client et donne un intitulé."));
        co_return;
    }
    // Lives until the coroutine ends, so it covers the whole wait and is released on an exception
    // too. It is created after the check, so an incomplete form does not count as a write.
    const TiskrelLeaveGuard::Writing writing(this);
    // Built before the wait, so typing during the request does not alter what is sent.
    const Json request = body(*_client, _title->text(), _reference->text());
    const GestionService service = _service;
    // A refusal or a failure reaches the press, which tells it over the page.
    const Json created = co_await guarded(this, service.createChantier(write, request));
    // Reached only after a successful answer; an exception skips it, and the page stays open with
    // its input.
    closePageWithResult(this, QVariant::fromValue(created));
}
