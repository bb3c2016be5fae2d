/*
 * Shows a four-step form for a new client and stores the result through ClientsService. What the
 * user types stays in the widgets, and _redraw derives nearly everything visible from them, the
 * current step and the client type. A save checks the name and e-mails, takes a snapshot with
 * _draft and hands it to a coroutine that sends the client first, then its addresses, then its
 * contacts. The shared ClientCreateProgress records under stable keys what is already stored, so a
 * second save updates those records instead of duplicating them. Leaving with typed data is first
 * refused and asked about in a dialog, whose answer lets the refused move go on.
 */
#include "clients/client_create_page.h"

#include "clients/client_create_drafts.h"
#include "clients/client_record_kit.h"
#include "clients/client_summary_section.h"
#include "clients/clients_page_route.h"
#include "clients/services/client_rules.h"
#include "clients/utils/peppol_check_message.h"
#include "clients/widgets/address_search_field.h"
#include "clients/widgets/name_text_formatters.h"
#include "clients/widgets/peppol_search_dialog.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/form_fields.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVariant>

namespace {

// The position in this list is the step number. _stepForms must be filled in the same order,
// because the rail and the title take their text from here with the index that picks the form.
const QStringList kCreateStepNames{QStringLiteral("Identité"), QStringLiteral("Adresses"), QStringLiteral("Contacts"),
                                   QStringLiteral("Facturation")};
const QString kCreateNeedName = QStringLiteral("Indique au minimum un nom ou une société.");
const QString kCreateBadEmail = QStringLiteral("Corrige l’adresse e-mail avant de continuer.");

// Turns literal rows into options for the built-in lists. The texts are read as UTF-8, which the
// accented labels need, and a row without a number carries nullopt as its value.
QList<ReferenceOption> createOptions(std::initializer_list<std::tuple<const char*, const char*, std::optional<qint64>>> rows)
{
    QList<ReferenceOption> options;
    for (const auto& [code, label, value] : rows)
        options << ReferenceOption{QString::fromUtf8(code), QString::fromUtf8(label), value};
    return options;
}

QString createTrimmed(const QLineEdit* field) { return field->text().trimmed(); }

std::string createStd(const QString& text) { return text.toStdString(); }

// Lays the fields side by side, each with its stretch factor: {_street, 4}, {_number, 1}, {_box,
// 1} shares the width 4:1:1, and a factor of 0 gives a field no share of the spare width while
// others stretch. The row has no parent here; the layout the caller puts it in takes it over.
QWidget* createRow(const QList<QPair<QWidget*, int>>& fields)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const auto& [field, flex] : fields)
        layout->addWidget(field, flex);
    return row;
}

// The visible text is French, but the saved value is the item's data. The first entry serves as a
// prompt and carries an empty string, so an untouched box is saved as no gender.
QComboBox* createGenderBox()
{
    auto* box = new QComboBox;
    box->addItem(QStringLiteral("Genre"), QString());
    box->addItem(QStringLiteral("Monsieur"), QStringLiteral("monsieur"));
    box->addItem(QStringLiteral("Madame"), QStringLiteral("madame"));
    box->addItem(QStringLiteral("Autre"), QStringLiteral("autre"));
    return box;
}

// Returns the first option with this exact code, or nullopt when the list has none. That is also
// the answer for an empty code, meaning nothing chosen yet, unless an option itself has an empty
// code.
std::optional<ReferenceOption> createFindOption(const QList<ReferenceOption>& options, const QString& code)
{
    for (const ReferenceOption& option : options)
        if (option.code == code)
            return option;
    return std::nullopt;
}

} // namespace

namespace {

// Sends an address unless it is stored with these very values: a new one is
// created, one changed since it was stored is updated.
QCoro::Task<void> clientCreateSendAddress(WriteHandle write, ClientsService service, qint64 clientId, int key, ClientAddress address,
                                          std::shared_ptr<ClientCreateProgress> progress)
{
    // The id is cleared before the values are serialised, so that the comparison with what was
    // sent earlier depends on the content alone and an id carried by the draft can't make equal
    // addresses look different.
    address.id = 0;
    const Json values = address.toJson();
    const auto stored = progress->addresses.constFind(key);
    if (stored != progress->addresses.cend()) {
        // Example: key 5 was stored as id 40. Sent again unchanged, it stops here without a
        // request; with another street it goes on with id 40, so the service gets the existing
        // record and not a second one.
        if (stored->sent == values)
            co_return;
        address.id = stored->id;
    }
    const ClientAddress saved = co_await service.saveAddress(write, clientId, address);
    // This is reached only when the save returned. If it threw, the key keeps its previous entry,
    // or none, and the next try sends the address again. An answer without an id falls back on the
    // id that was sent, so a known id is not overwritten with 0.
    progress->addresses.insert(key, ClientCreateStored{saved.id != 0 ? saved.id : address.id, values});
}

// Works like clientCreateSendAddress, on the contacts map. The two maps are separate, which lets
// the main address and the main contact share kClientCreateMainKey without colliding.
QCoro::Task<void> clientCreateSendContact(WriteHandle write, ClientsService service, qint64 clientId, int key, ClientContact contact,
                                          std::shared_ptr<ClientCreateProgress> progress)
{
    contact.id = 0;
    const Json values = contact.toJson();
    const auto stored = progress->contacts.constFind(key);
    if (stored != progress->contacts.cend()) {
        if (stored->sent == values)
            co_return;
        contact.id = stored->id;
    }
    const ClientContact saved = co_await service.saveContact(write, clientId, contact);
    progress->contacts.insert(key, ClientCreateStored{saved.id != 0 ? saved.id : contact.id, values});
}

} // namespace

// Performs the writes one after another, so an exception stops the run at the first write that
// fails. Everything stored until then is in progress, which the page also holds, and the next run
// continues from there. The arguments are taken by value because a coroutine can outlast the
// caller's variables.
QCoro::Task<ClientItem> clientCreateRun(WriteHandle write, ClientsService service, ClientCreateDraft draft,
                                        std::shared_ptr<ClientCreateProgress> progress)
{
    if (progress->clientId == 0) {
        const ClientItem created = co_await service.create(write, draft.client);
        // The id is noted before any address or contact is sent. If the second address fails, for
        // instance, the next run finds a non-zero id and updates this client instead of creating
        // another.
        progress->clientId = created.id;
    } else {
        // A retry: the client exists already, it gets the same values.
        co_await service.update(write, progress->clientId, draft.client);
    }
    const qint64 id = progress->clientId;
    if (draft.mainAddress)
        co_await clientCreateSendAddress(write, service, id, kClientCreateMainKey, *draft.mainAddress, progress);
    // Each extra travels as a pair of key and value. The key, not the position in the list, links
    // it to its stored record, so removing another extra between two tries doesn't shift the
    // match.
    for (qsizetype index = 0; index < draft.extraAddresses.size(); ++index)
        co_await clientCreateSendAddress(write, service, id, draft.extraAddresses.at(index).first, draft.extraAddresses.at(index).second,
                                         progress);
    if (draft.mainContact)
        co_await clientCreateSendContact(write, service, id, kClientCreateMainKey, *draft.mainContact, progress);
    for (qsizetype index = 0; index < draft.extraContacts.size(); ++index)
        co_await clientCreateSendContact(write, service, id, draft.extraContacts.at(index).first, draft.extraContacts.at(index).second,
                                         progress);
    // The result is read back from the service instead of being put together from the draft, so
    // the caller gets the client as it stands after all the writes.
    ClientItem client = co_await service.get(id);
    co_return client;
}

namespace {

// Both save buttons run under this key, and isSaving asks for it. A press of either one therefore
// counts as the same running save.
const QString kClientCreateSaveKey = QStringLiteral("client-create-save");

// The save outlives the page: it holds copies and a pointer that goes null.
// A refusal is told on the page, which stays as typed; an unknown outcome is
// the press's to tell.
QCoro::Task<void> clientCreateSaveTask(QPointer<ClientCreatePage> page, WriteHandle write, ClientsService service, ClientCreateDraft draft,
                                       std::shared_ptr<ClientCreateProgress> progress,
                                       std::function<void(std::optional<ClientItem>, QString)> done)
{
    std::optional<ClientItem> client;
    QString failure;
    try {
        client = co_await clientCreateRun(write, std::move(service), std::move(draft), std::move(progress));
    } catch (const std::exception& error) {
        // With an unknown outcome the page is marked first, then done runs with neither client nor
        // message: the draft lists are refreshed, but no text is shown. The exception is thrown on
        // so that the press can deal with it, also when the page is gone.
        if (isOutcomeUnknown(error)) {
            if (page) {
                page->setProperty(kClientCreateUnknownProperty, true);
                done(std::nullopt, QString());
            }
            throw;
        }
        // An ordinary failure ends here as text and is not rethrown. The press sees a finished
        // task, and done shows the message on the page.
        failure = errorText(error);
    }
    if (page)
        done(std::move(client), failure);
}

} // namespace

// Builds all the widgets before anything is drawn. The order matters: the step forms come first,
// then the buttons, then _relayout sets the columns and _rebuildDrafts ends in a full _redraw.
ClientCreatePage::ClientCreatePage(ClientsService service, QWidget* parent)
    : TiskrelScreenScaffold(QStringLiteral("Nouveau client"), nullptr, parent), _service(std::move(service))
{
    setObjectName(QStringLiteral("client-create-page"));
    setSubtitle(QStringLiteral("Relation client"));
    setIcon(QStringLiteral("person_add"));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(16, 16, 16, 16);
    _content = new QWidget;
    _content->setMaximumWidth(kMaxWidth);
    // Centred, at most kMaxWidth wide.
    outerLayout->addStretch(1);
    // The stretch of 100 against 1 on each side gives the content nearly all the width until it
    // reaches its maximum; from then on the two side stretches share the rest equally.
    outerLayout->addWidget(_content, 100);
    outerLayout->addStretch(1);
    scroll->setWidget(outer);

    _columns = new QBoxLayout(QBoxLayout::LeftToRight, _content);
    _columns->setContentsMargins(0, 0, 0, 0);
    _columns->setSpacing(16);

    _rail = new QWidget;
    _rail->setObjectName(QStringLiteral("client-step-rail"));
    _railLayout = new QBoxLayout(QBoxLayout::TopToBottom, _rail);
    _railLayout->setContentsMargins(0, 0, 0, 0);
    _railLayout->setSpacing(6);
    for (int index = 0; index < kCreateStepNames.size(); ++index) {
        auto* entry = new QPushButton;
        entry->setObjectName(QStringLiteral("client-step-%1").arg(index));
        TiskrelTheme::setVariant(entry, QStringLiteral("text"));
        // The rail stays clickable to look at, but a click during a save is ignored, so the step
        // doesn't change under a running save. _goTo still applies its own condition about the
        // name.
        connect(entry, &QPushButton::clicked, this, [this, index] {
            if (!isSaving())
                _goTo(index);
        });
        _railEntries << entry;
        _railLayout->addWidget(entry);
    }
    _railLayout->addStretch(1);

    auto* main = new QWidget;
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(12);
    _stepTitle = plainLabel(QString(), nullptr, "client-create-step-title");
    _stepTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
    // Only the current step shows, so the column is as tall as that step.
    _steps = new QWidget;
    auto* stepsLayout = new QVBoxLayout(_steps);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    // The braces evaluate from left to right, and that order is needed: _buildBilling connects to
    // _vatIdentity, which _buildIdentity creates. Filling texts meanwhile already calls _redraw,
    // which returns early until _next and _billingNotes exist.
    _stepForms = {_buildIdentity(), _buildAddress(), _buildContact(), _buildBilling()};
    for (QWidget* form : _stepForms)
        stepsLayout->addWidget(form);
    auto* card = new QWidget;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(_stepTitle);
    cardLayout->addWidget(_steps);
    mainLayout->addWidget(card);

    _previous = new QPushButton(QStringLiteral("Précédent"));
    _previous->setObjectName(QStringLiteral("client-create-previous"));
    _createNow = new QPushButton(QStringLiteral("Créer maintenant"));
    _createNow->setObjectName(QStringLiteral("client-create-now"));
    TiskrelTheme::setVariant(_createNow, QStringLiteral("tonal"));
    _next = new QPushButton;
    _next->setObjectName(QStringLiteral("client-create-next"));
    TiskrelTheme::setVariant(_next, QStringLiteral("filled"));
    connect(_previous, &QPushButton::clicked, this, [this] { _goTo(_step - 1); });
    // "Créer maintenant" and the last step's "Créer le client" are one
    // press: busy together, and after a creation whose answer never came
    // neither is offered again (nothing here could find the client made
    // meanwhile; the list behind reads it once the page is left).
    onPressRun(_createNow, this, [this](WriteHandle write) { return _saveRun(write); }, _saveOptions());
    // One button has two roles. On steps 0 to 2 it moves forward and reports that nothing was
    // written; on step 3 it returns the save. The step is read at the moment of the press, and
    // _redraw keeps the label in line with it.
    onPressRun(_next, this, [this](WriteHandle write) {
        if (_step >= 3)
            return _saveRun(write);
        _goTo(_step + 1);
        return client_record::noWrite();
    }, _saveOptions());
    // The buttons stay under the scrolling form, whole, whatever the step's
    // height; centred like the form and lined up with its column.
    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("client-create-actions"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 8, 16, 16);
    auto* barBox = new QWidget;
    barBox->setMaximumWidth(kMaxWidth);
    _actionBar = new QHBoxLayout(barBox);
    _actionBar->addWidget(_previous);
    _actionBar->addStretch(1);
    _actionBar->addWidget(_createNow);
    _actionBar->addWidget(_next);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(barBox, 100);
    bottomLayout->addStretch(1);
    // The form's scroll bar narrows it: the buttons keep to its right edge.
    QScrollBar* formBar = scroll->verticalScrollBar();
    // A maximum above 0 means the form is scrollable and its bar takes up width. With a bar 12
    // pixels wide, the right margin becomes 16 + 12 = 28, and it goes back to 16 once the form
    // fits again.
    connect(formBar, &QScrollBar::rangeChanged, bottom, [bottomLayout, formBar](int, int maximum) {
        bottomLayout->setContentsMargins(16, 8, 16 + (maximum > 0 ? formBar->sizeHint().width() : 0), 16);
    });

    _preview = new QWidget;
    _preview->setObjectName(QStringLiteral("client-create-preview"));
    // The fixed width is also what _relayout adds to the action bar's right margin, so the two
    // must use the same constant for the buttons to end where the form column ends.
    _preview->setFixedWidth(kPreviewWidth);
    auto* previewLayout = new QVBoxLayout(_preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);

    _columns->addWidget(_rail, 0, Qt::AlignTop);
    _columns->addWidget(main, 1, Qt::AlignTop);
    _columns->addWidget(_preview, 0, Qt::AlignTop);
    setBody(scroll);
    setBottomBar(bottom);

    // The page is laid out and drawn with the built-in lists before the reference data is
    // requested. The form can be used at once, and _setReferences redraws it when an answer
    // arrives.
    _relayout();
    _rebuildDrafts();
    launch(this, _loadReferences());
}

ClientCreatePage::~ClientCreatePage() = default;

// Creates a text field that redraws the page on every change, whether typed or set by code. That
// is how the rail ticks, the preview and the button for creating at once follow the text without
// each field knowing about them.
QLineEdit* ClientCreatePage::_line(const QString& key, const QString& label, QWidget** wrapped)
{
    auto* field = new QLineEdit;
    field->setObjectName(key);
    field->setPlaceholderText(label);
    connect(field, &QLineEdit::textChanged, this, [this] { _redraw(); });
    if (wrapped)
        *wrapped = field;
    return field;
}

QWidget* ClientCreatePage::_buildIdentity()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    // The ids 0 and 1 are the person and the company; _setClientType uses the same numbers to
    // check a button. idClicked comes from a click and not from setChecked, so checking the button
    // there doesn't call the method again.
    _typeGroup = new QButtonGroup(this);
    auto* person = new QRadioButton(QStringLiteral("Un particulier"));
    person->setObjectName(QStringLiteral("client-type-particulier"));
    person->setChecked(true);
    auto* company = new QRadioButton(QStringLiteral("Une entreprise"));
    company->setObjectName(QStringLiteral("client-type-entreprise"));
    _typeGroup->addButton(person, 0);
    _typeGroup->addButton(company, 1);
    connect(_typeGroup, &QButtonGroup::idClicked, this,
            [this](int id) { _setClientType(id == 1 ? QStringLiteral("entreprise") : QStringLiteral("particulier")); });
    layout->addWidget(createRow({{person, 1}, {company, 1}}));

    _gender = createGenderBox();
    _gender->setObjectName(QStringLiteral("client-gender"));
    _lastName = _line(QStringLiteral("client-last-name"), QStringLiteral("Nom"));
    LastNameTextFormatter::install(_lastName);
    _firstName = _line(QStringLiteral("client-first-name"), QStringLiteral("Prénom"));
    FirstNameTextFormatter::install(_firstName);
    // The person row and the company rows are both built, and _redraw shows one of them by client
    // type. Switching type hides fields but doesn't clear them, so what was typed is there again
    // after switching back.
    _personRow = new TiskrelFormRow(QStringLiteral("Identité"), createRow({{_gender, 1}, {_lastName, 2}, {_firstName, 2}}));
    layout->addWidget(_personRow);

    _companyRows = new QWidget;
    auto* companyLayout = new QVBoxLayout(_companyRows);
    companyLayout->setContentsMargins(0, 0, 0, 0);
    _vatIdentity = _line(QStringLiteral("client-vat"), QStringLiteral("N° d’entreprise / TVA"));
    _companyName = _line(QStringLiteral("client-company-name"), QStringLiteral("Nom de l’entreprise"));
    _lookupButton = new QPushButton(QStringLiteral("Charger via la TVA"));
    _lookupButton->setObjectName(QStringLiteral("client-lookup-company"));
    TiskrelTheme::setVariant(_lookupButton, QStringLiteral("tonal"));
    connect(_lookupButton, &QPushButton::clicked, this, [this] { _lookupCompany(); });
    companyLayout->addWidget(new TiskrelFormRow(QStringLiteral("Information"), createRow({{_vatIdentity, 2}, {_lookupButton, 1}})));
    companyLayout->addWidget(new TiskrelFormRow(QStringLiteral("Entreprise"), _companyName));
    layout->addWidget(_companyRows);

    _languageGroup = new QButtonGroup(this);
    QList<QPair<QWidget*, int>> languages;
    const QStringList codes{QStringLiteral("fr"), QStringLiteral("nl"), QStringLiteral("en"), QStringLiteral("es")};
    for (int index = 0; index < codes.size(); ++index) {
        auto* choice = new QRadioButton(codes.at(index).toUpper());
        choice->setObjectName(QStringLiteral("client-language-%1").arg(codes.at(index)));
        choice->setChecked(index == 0);
        _languageGroup->addButton(choice, index);
        languages << qMakePair(static_cast<QWidget*>(choice), 0);
    }
    // The list of codes is copied into the handler because the local one is gone when this method
    // returns. The button id is the index in that list, so id 1 sets "nl".
    connect(_languageGroup, &QButtonGroup::idClicked, this, [this, codes](int id) {
        _language = codes.at(id);
        _redraw();
    });
    QWidget* languageRow = createRow(languages);
    languageRow->setObjectName(QStringLiteral("client-language"));
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Langue des documents"), languageRow));
    layout->addStretch(1);
    return form;
}

QWidget* ClientCreatePage::_buildAddress()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback is handed to another widget, so it holds a pointer that becomes null with the
    // page instead of a bare this.
    QPointer<ClientCreatePage> self(this);
    layout->addWidget(new AddressSearchField(_service, [self](const AddressSuggestion& suggestion) {
        if (self)
            self->_applyAddressSuggestion(suggestion);
    }));
    _addressTypeBox = new QComboBox;
    _addressTypeBox->setObjectName(QStringLiteral("client-address-type"));
    // The label is copied before anything else because setText on _addressLabel triggers _redraw,
    // which empties and refills this very box. _addressType is set before that call for the same
    // reason: the refill selects the entry by it.
    connect(_addressTypeBox, &QComboBox::activated, this, [this](int index) {
        const QString label = _addressTypeBox->itemText(index);
        _addressType = label;
        _addressLabel->setText(label);
        _redraw();
    });
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Type d’adresse"), _addressTypeBox));
    _addressLabel = _line(QStringLiteral("client-address-label"), QStringLiteral("Précise le type d’adresse"));
    // _addressLabel holds the label that gets saved, even while it is hidden. It is visible only
    // for the type "Autre", where the user can replace the word with a more precise one.
    _addressLabel->setText(QStringLiteral("Domicile"));
    _otherLabelWrap = _addressLabel;
    layout->addWidget(_addressLabel);
    _street = _line(QStringLiteral("client-street"), QStringLiteral("Adresse (rue)"));
    _number = _line(QStringLiteral("client-number"), QStringLiteral("N°"));
    _box = _line(QStringLiteral("client-box"), QStringLiteral("Bte"));
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Adresse"), createRow({{_street, 4}, {_number, 1}, {_box, 1}})));
    _postalCode = _line(QStringLiteral("client-postal-code"), QStringLiteral("Code postal"));
    _city = _line(QStringLiteral("client-city"), QStringLiteral("Ville"));
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Localité"), createRow({{_postalCode, 1}, {_city, 2}})));
    _province = _line(QStringLiteral("client-province"), QStringLiteral("Province"));
    _country = _line(QStringLiteral("client-country"), QStringLiteral("Pays"));
    _country->setText(QStringLiteral("Belgique"));
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Région"), createRow({{_province, 1}, {_country, 1}})));
    _addressNotes = new QPlainTextEdit;
    _addressNotes->setObjectName(QStringLiteral("client-address-notes"));
    _addressNotes->setPlaceholderText(QStringLiteral("Notes"));
    layout->addWidget(_addressNotes);
    _extraAddressList = new QWidget;
    _extraAddressList->setObjectName(QStringLiteral("client-extra-addresses"));
    // The layout must exist from the start, since _rebuildDrafts fetches it with list->layout()
    // and fills it without a check.
    new QVBoxLayout(_extraAddressList);
    layout->addWidget(_extraAddressList);
    _addAddress = new QPushButton(QStringLiteral("Ajouter une adresse"));
    _addAddress->setObjectName(QStringLiteral("client-add-address"));
    TiskrelTheme::setVariant(_addAddress, QStringLiteral("tonal"));
    connect(_addAddress, &QPushButton::clicked, this, [this] { _openAddressDraft(); });
    layout->addWidget(_addAddress, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return form;
}

QWidget* ClientCreatePage::_buildContact()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    _contactGender = createGenderBox();
    _contactGender->setObjectName(QStringLiteral("client-contact-gender"));
    _contactLastName = _line(QStringLiteral("client-contact-last-name"), QStringLiteral("Nom"));
    LastNameTextFormatter::install(_contactLastName);
    _contactFirstName = _line(QStringLiteral("client-contact-first-name"), QStringLiteral("Prénom"));
    FirstNameTextFormatter::install(_contactFirstName);
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Identité"),
                                         createRow({{_contactGender, 1}, {_contactLastName, 2}, {_contactFirstName, 2}})));
    _role = _line(QStringLiteral("client-contact-role"), QStringLiteral("Fonction (Ent)"));
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Relation / fonction"), _role));
    _email = _line(QStringLiteral("client-email"), QStringLiteral("Courrier électronique"));
    _emailField = tiskrelInputDecoration(_email, {QStringLiteral("Courrier électronique")});
    // An empty error text clears the message, so it disappears as soon as the address validates.
    // _saveRun repeats the check, because a message under the field doesn't by itself hold back a
    // save.
    connect(_email, &QLineEdit::textChanged, this,
            [this](const QString& text) { _emailField->setErrorText(validateClientEmail(text).value_or(QString())); });
    layout->addWidget(new TiskrelFormRow(QStringLiteral("E-mail"), _emailField));
    _mobileCode = clientDiallingCodeButton(QStringLiteral("client-mobile-code"));
    _mobile = _line(QStringLiteral("client-mobile"), QStringLiteral("Téléphone mobile"));
    // The preview shows the mobile number together with its dialling code, so choosing another
    // code has to redraw. The fixed number isn't part of the preview, and its button has no such
    // connection.
    connect(_mobileCode->menu(), &QMenu::triggered, this, [this] { _redraw(); });
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Mobile"), createRow({{_mobileCode, 0}, {_mobile, 1}})));
    _fixedCode = clientDiallingCodeButton(QStringLiteral("client-fixed-code"));
    _fixed = _line(QStringLiteral("client-fixed"), QStringLiteral("Téléphone fixe"));
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Téléphone"), createRow({{_fixedCode, 0}, {_fixed, 1}})));
    _contactNotes = new QPlainTextEdit;
    _contactNotes->setObjectName(QStringLiteral("client-contact-notes"));
    _contactNotes->setPlaceholderText(QStringLiteral("Notes"));
    layout->addWidget(_contactNotes);
    _extraContactList = new QWidget;
    _extraContactList->setObjectName(QStringLiteral("client-extra-contacts"));
    new QVBoxLayout(_extraContactList);
    layout->addWidget(_extraContactList);
    _addContact = new QPushButton(QStringLiteral("Ajouter un contact"));
    _addContact->setObjectName(QStringLiteral("client-add-contact"));
    TiskrelTheme::setVariant(_addContact, QStringLiteral("tonal"));
    connect(_addContact, &QPushButton::clicked, this, [this] { _openContactDraft(); });
    layout->addWidget(_addContact, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return form;
}

QWidget* ClientCreatePage::_buildBilling()
{
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    _vatBilling = _line(QStringLiteral("client-billing-vat"), QStringLiteral("N° d’entreprise / TVA"));
    // One VAT number shown on two steps.
    connect(_vatBilling, &QLineEdit::textEdited, _vatIdentity, &QLineEdit::setText);
    // _vatIdentity passes on every change, including one made by the company lookup, while
    // _vatBilling reports only what the user types. The comparison ends the round trip: a
    // character typed on the billing step comes back as equal text, and setting it again would
    // throw the cursor to the end.
    connect(_vatIdentity, &QLineEdit::textChanged, _vatBilling, [this](const QString& text) {
        if (_vatBilling->text() != text)
            _vatBilling->setText(text);
    });
    _billingCompany = new TiskrelFormRow(QStringLiteral("Entreprise"), _vatBilling);
    layout->addWidget(_billingCompany);
    // The chosen code is kept in a hidden field because _redraw clears and refills the box each
    // time; the selection is then restored from this text. The field isn't made by _line, so the
    // handler has to call _redraw itself.
    _vatRateCode = new QLineEdit(this);
    _vatRateCode->hide();
    _vatRateBox = new QComboBox;
    _vatRateBox->setObjectName(QStringLiteral("client-vat-rate"));
    connect(_vatRateBox, &QComboBox::activated, this, [this](int index) {
        _vatRateCode->setText(_vatRateBox->itemData(index).toString());
        _redraw();
    });
    layout->addWidget(new TiskrelFormRow(QStringLiteral("Taux de TVA"), _vatRateBox));
    auto* companyBilling = new QWidget;
    companyBilling->setObjectName(QStringLiteral("client-billing-company"));
    auto* companyLayout = new QVBoxLayout(companyBilling);
    companyLayout->setContentsMargins(0, 0, 0, 0);
    _paymentTermCode = new QLineEdit(this);
    _paymentTermCode->hide();
    _paymentDays = new QLineEdit(this);
    _paymentDays->hide();
    _paymentTermBox = new QComboBox;
    _paymentTermBox->setObjectName(QStringLiteral("client-payment-term"));
    connect(_paymentTermBox, &QComboBox::activated, this, [this](int index) {
        const QString code = _paymentTermBox->itemData(index).toString();
        _paymentTermCode->setText(code);
        // The number of days is derived from the chosen term: "15_days" puts "15" in the hidden
        // field, and a term without a value puts "0". "30_days" and "30_eom" both give 30 in the
        // built-in list, so only code and label tell them apart.
        const std::optional<ReferenceOption> option = createFindOption(_paymentTermOptions(), code);
        _paymentDays->setText(QString::number(option ? option->value.value_or(0) : 0));
        _redraw();
    });
    companyLayout->addWidget(new TiskrelFormRow(QStringLiteral("Échéance"), _paymentTermBox));
    _peppolId = _line(QStringLiteral("client-peppol-id"), QStringLiteral("Identifiant Peppol (ex. 9925:be0123456789)"));
    _peppolVatButton = new QPushButton(QStringLiteral("Rechercher via la TVA"));
    _peppolVatButton->setObjectName(QStringLiteral("client-peppol-vat"));
    TiskrelTheme::setVariant(_peppolVatButton, QStringLiteral("tonal"));
    connect(_peppolVatButton, &QPushButton::clicked, this, [this] { _searchPeppolVat(); });
    companyLayout->addWidget(new TiskrelFormRow(QStringLiteral("Peppol"), createRow({{_peppolId, 2}, {_peppolVatButton, 1}})));
    _peppolDirectoryButton = new QPushButton(QStringLiteral("Rechercher dans l’annuaire Peppol"));
    _peppolDirectoryButton->setObjectName(QStringLiteral("client-peppol-directory"));
    TiskrelTheme::setVariant(_peppolDirectoryButton, QStringLiteral("text"));
    connect(_peppolDirectoryButton, &QPushButton::clicked, this, [this] { _searchPeppolDirectory(); });
    companyLayout->addWidget(_peppolDirectoryButton, 0, Qt::AlignLeft);
    _billingEmail = _line(QStringLiteral("client-billing-email"), QStringLiteral("Courrier de facturation"));
    _billingEmailField = tiskrelInputDecoration(_billingEmail, {QStringLiteral("Courrier de facturation")});
    connect(_billingEmail, &QLineEdit::textChanged, this,
            [this](const QString& text) { _billingEmailField->setErrorText(validateClientEmail(text).value_or(QString())); });
    companyLayout->addWidget(_billingEmailField);
    layout->addWidget(companyBilling);
    _billingNotes = new QPlainTextEdit;
    _billingNotes->setObjectName(QStringLiteral("client-billing-notes"));
    _billingNotes->setPlaceholderText(QStringLiteral("Notes"));
    layout->addWidget(_billingNotes);
    layout->addStretch(1);
    // _redraw looks for this mark among the widgets of the billing step and shows the marked ones
    // for a company only. A new company-only block needs nothing but the same property.
    _billingCompany->setProperty("tkCompanyOnly", true);
    companyBilling->setProperty("tkCompanyOnly", true);
    return form;
}

// The company name wins over the person's names. Without one, first and last name are joined, and
// the outer trim removes the space left when either is missing: "Ana" and "" give "Ana". An empty
// result means the client has no name yet, which blocks both leaving the first step and saving.
QString ClientCreatePage::_displayName() const
{
    const QString company = createTrimmed(_companyName);
    if (!company.isEmpty())
        return company;
    return (createTrimmed(_firstName) + QLatin1Char(' ') + createTrimmed(_lastName)).trimmed();
}

// Street, postal code or city makes an address. The country and the label don't count because the
// form fills them itself; otherwise an untouched page would save an address consisting of
// "Belgique".
bool ClientCreatePage::_hasAddress() const
{
    return !createTrimmed(_street).isEmpty() || !createTrimmed(_postalCode).isEmpty() || !createTrimmed(_city).isEmpty();
}

// One filled field is enough, so a contact with just a phone number is kept. Gender, function and
// notes don't make a contact by themselves.
bool ClientCreatePage::_hasPrimaryContact() const
{
    for (const QLineEdit* field : {_contactFirstName, _contactLastName, _email, _mobile, _fixed})
        if (!createTrimmed(field).isEmpty())
            return true;
    return false;
}

// Decides whether leaving has to be confirmed. It relies on the same tests as the rail ticks of
// the first three steps, so the texts the form fills in itself don't trigger the question.
bool ClientCreatePage::_dirty() const
{
    return !_displayName().isEmpty() || _hasAddress() || _hasPrimaryContact() || !_extraAddresses.isEmpty()
        || !_extraContacts.isEmpty();
}

// Tells whether a step earns its tick in the rail; it doesn't hold back navigation. On the billing
// step, choosing "Paiement immédiat" is enough, because it writes "0" into _paymentDays and that
// text isn't empty. A VAT rate alone gives no tick.
bool ClientCreatePage::_stepDone(int step) const
{
    switch (step) {
    case 0:
        return !_displayName().isEmpty();
    case 1:
        return _hasAddress() || !_extraAddresses.isEmpty();
    case 2:
        return _hasPrimaryContact() || !_extraContacts.isEmpty();
    default:
        for (const QLineEdit* field : {_vatBilling, _paymentDays, _peppolId, _billingEmail})
            if (!createTrimmed(field).isEmpty())
                return true;
        return false;
    }
}

// Step 0 can be reached at any time, the others only once there is a name. The clamp comes first,
// so a request for step -1 counts as 0 and passes the name condition too.
void ClientCreatePage::_goTo(int step)
{
    step = std::clamp(step, 0, 3);
    if (step != 0 && _displayName().isEmpty()) {
        _toast(kCreateNeedName);
        return;
    }
    _step = step;
    _redraw();
}

// A change of type also resets the main address to the usual type for it, replacing a type or
// label chosen before. _addressType is set before the label, since changing the label already
// redraws the page and selects the type in the box.
void ClientCreatePage::_setClientType(const QString& type)
{
    _clientType = type;
    _typeGroup->button(type == u"entreprise" ? 1 : 0)->setChecked(true);
    _addressType = type == u"entreprise" ? QStringLiteral("Siège social") : QStringLiteral("Domicile");
    _addressLabel->setText(_addressType);
    _redraw();
}

// The loaded list replaces the built-in one as a whole when it isn't empty. The page compares
// address types by label, not by code, so "Domicile", "Siège social" and "Autre" must be spelled
// here as they are elsewhere on the page.
QList<ReferenceOption> ClientCreatePage::_addressTypeOptions() const
{
    if (!_references.addressTypes.isEmpty())
        return _references.addressTypes;
    return createOptions({{"domicile", "Domicile", std::nullopt},
                          {"siege_social", "Siège social", std::nullopt},
                          {"facturation", "Facturation", std::nullopt},
                          {"chantier", "Chantier / intervention", std::nullopt},
                          {"livraison", "Livraison", std::nullopt},
                          {"autre", "Autre", std::nullopt}});
}

// The number is the percentage that belongs to the code. Code and label are what _draft sends; the
// number itself isn't read on this page.
QList<ReferenceOption> ClientCreatePage::_vatRateOptions() const
{
    if (!_references.vatRates.isEmpty())
        return _references.vatRates;
    return createOptions({{"BE_0", "0 %", 0}, {"BE_6", "6 %", 6}, {"BE_12", "12 %", 12}, {"BE_21", "21 %", 21}});
}

QList<ReferenceOption> ClientCreatePage::_paymentTermOptions() const
{
    if (!_references.paymentTerms.isEmpty())
        return _references.paymentTerms;
    return createOptions({{"immediate", "Paiement immédiat", 0},
                          {"15_days", "15 jours", 15},
                          {"30_days", "30 jours", 30},
                          {"30_eom", "30 jours fin de mois", 30},
                          {"60_days", "60 jours", 60}});
}

// Looks the code up in the list in use now, which may have been replaced since the choice was
// made. A code that isn't in it gives nullopt, and _draft then sends an empty label next to the
// code.
std::optional<ReferenceOption> ClientCreatePage::_selectedVatRate() const
{
    return createFindOption(_vatRateOptions(), _vatRateCode->text());
}

std::optional<ReferenceOption> ClientCreatePage::_selectedPaymentTerm() const
{
    return createFindOption(_paymentTermOptions(), _paymentTermCode->text());
}

void ClientCreatePage::_setReferences(const ClientReferenceData& references)
{
    _references = references;
    _redraw();
}

// A failed load is not reported, because the form works without it. Cancelled has its own handler
// in front of the general one, so a cancellation is passed on and never treated as a failed load.
QCoro::Task<void> ClientCreatePage::_loadReferences()
{
    try {
        ClientReferenceData references = co_await guarded(this, _service.references());
        _setReferences(references);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // The built-in lists stay in use.
    }
}

// Puts the dialling code in front of a national number. With "+32", "0470 12 34 56" becomes "+32
// 470 12 34 56", while a number starting with "+" keeps its own country. An empty field stays
// empty, so a bare "+32" isn't saved for a phone nobody typed.
QString ClientCreatePage::_internationalPhone(const QString& code, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('+')))
        return trimmed;
    // "0032 470…" already carries its country: the 00 is the international prefix.
    if (trimmed.startsWith(QStringLiteral("00")))
        return (QLatin1Char('+') + trimmed.mid(2)).trimmed();
    QString national = trimmed;
    while (national.startsWith(QLatin1Char('0')))
        national.remove(0, 1);
    return (code + QLatin1Char(' ') + national).trimmed();
}

// Collects all the lines first and drops those with an empty value at the end, so each entry can
// be added without its own test. Type is never empty and therefore stays even on a fresh page.
QList<QPair<QString, QString>> ClientCreatePage::_previewEntries() const
{
    QList<QPair<QString, QString>> entries;
    entries << qMakePair(QStringLiteral("Type"), _clientType == u"entreprise" ? QStringLiteral("Entreprise") : QStringLiteral("Particulier"));
    entries << qMakePair(QStringLiteral("Langue"), ClientSummarySection::_languageLabel(_language));
    QString street = createTrimmed(_street) + QLatin1Char(' ') + createTrimmed(_number);
    if (!createTrimmed(_box).isEmpty())
        street += QStringLiteral(" bte ") + createTrimmed(_box);
    QStringList lines{street.trimmed(), (createTrimmed(_postalCode) + QLatin1Char(' ') + createTrimmed(_city)).trimmed()};
    // Without this, an address with a city but no street would begin with an empty line. If both
    // lines are empty, the joined text is empty too and the whole entry is dropped below.
    lines.removeAll(QString());
    entries << qMakePair(QStringLiteral("Adresse"), lines.join(QLatin1Char('\n')));
    if (!_extraAddresses.isEmpty())
        entries << qMakePair(QStringLiteral("Autres adresses"), QString::number(_extraAddresses.size()));
    entries << qMakePair(QStringLiteral("Contact"),
                         (createTrimmed(_contactFirstName) + QLatin1Char(' ') + createTrimmed(_contactLastName)).trimmed());
    entries << qMakePair(QStringLiteral("E-mail"), createTrimmed(_email));
    // As the save sends it.
    entries << qMakePair(QStringLiteral("Mobile"), _internationalPhone(_mobileCode->text(), _mobile->text()));
    if (!_extraContacts.isEmpty())
        entries << qMakePair(QStringLiteral("Autres contacts"), QString::number(_extraContacts.size()));
    entries << qMakePair(QStringLiteral("TVA"), createTrimmed(_vatBilling));
    entries << qMakePair(QStringLiteral("Peppol"), createTrimmed(_peppolId));
    const std::optional<ReferenceOption> term = _selectedPaymentTerm();
    entries << qMakePair(QStringLiteral("Échéance"), term ? term->label : QString());
    QList<QPair<QString, QString>> shown;
    for (const auto& entry : entries)
        if (!entry.second.trimmed().isEmpty())
            shown << entry;
    return shown;
}

// Brings the whole page in line with its state and can be called at any time, as often as needed:
// each field change, step change and press ends here. It must not change text fields that redraw
// on change, as that would call it again from within.
void ClientCreatePage::_redraw()
{
    // Fields are filled while the forms are still being built, and each change calls this method.
    // Until the last form and the buttons exist, there are widgets below that can't be touched
    // yet.
    if (!_next || !_billingNotes)
        return;
    const bool company = _clientType == u"entreprise";
    const QString name = _displayName();
    for (int index = 0; index < _railEntries.size(); ++index) {
        // The current step shows its number even when it is complete; the tick appears once the
        // user has moved to another step.
        const bool done = _stepDone(index) && index != _step;
        _railEntries.at(index)->setText((done ? QStringLiteral("✓  ") : QStringLiteral("%1  ").arg(index + 1)) + kCreateStepNames.at(index));
        _railEntries.at(index)->setProperty("tkSelected", index == _step);
        _railEntries.at(index)->setProperty("stepDone", done);
        QFont font = _railEntries.at(index)->font();
        font.setBold(index == _step);
        _railEntries.at(index)->setFont(font);
    }
    for (int index = 0; index < _stepForms.size(); ++index)
        _stepForms.at(index)->setVisible(index == _step);
    _stepTitle->setText(kCreateStepNames.at(_step));
    _personRow->setVisible(!company);
    _companyRows->setVisible(company);
    // The search covers all descendants because the marked rows don't sit at a fixed depth.
    // Widgets without the mark keep their state.
    for (QWidget* widget : _stepForms.at(3)->findChildren<QWidget*>())
        if (widget->property("tkCompanyOnly").toBool())
            widget->setVisible(company);
    _otherLabelWrap->setVisible(_addressType == u"Autre");

    const QList<ReferenceOption> types = _addressTypeOptions();
    // The boxes are refilled each time because the lists may have been replaced by loaded ones.
    // Their handlers listen to activated, which reports a user's choice and not these calls, so
    // the refill doesn't write back. When nothing matches, the index is -1 and the box shows no
    // choice.
    _addressTypeBox->clear();
    for (const ReferenceOption& option : types)
        _addressTypeBox->addItem(option.label, option.code);
    _addressTypeBox->setCurrentIndex(_addressTypeBox->findText(_addressType));
    _vatRateBox->clear();
    for (const ReferenceOption& option : _vatRateOptions())
        _vatRateBox->addItem(option.label, option.code);
    _vatRateBox->setCurrentIndex(_vatRateBox->findData(_vatRateCode->text()));
    _paymentTermBox->clear();
    for (const ReferenceOption& option : _paymentTermOptions())
        _paymentTermBox->addItem(option.label, option.code);
    _paymentTermBox->setCurrentIndex(_paymentTermBox->findData(_paymentTermCode->text()));

    if (_previewShown) {
        if (_previewSection) {
            // deleteLater takes effect only once control is back in the event loop. The old
            // section is hidden right away, or it would stand above the new one until then.
            _previewSection->hide();
            _previewSection->deleteLater();
        }
        _previewSection = new DetailSection(name.isEmpty() ? QStringLiteral("Aperçu") : name,
                                            company ? QStringLiteral("business") : QStringLiteral("person"),
                                            new DetailInfoGrid(_previewEntries(), 1), DetailTone::secondary);
        _previewSection->setObjectName(QStringLiteral("client-create-preview-section"));
        _preview->layout()->addWidget(_previewSection);
    }

    _previous->setVisible(_step >= 1);
    // Creating early is offered on steps 0 to 2 and only with a name. On step 3 the other button
    // does the same, so this one would be a duplicate.
    _createNow->setVisible(_step <= 2 && !name.isEmpty());
    _next->setText(_step < 3 ? QStringLiteral("Suivant") : QStringLiteral("Créer le client"));
    const bool saving = isSaving();
    _next->setIcon(materialIcon(saving ? QStringLiteral("hourglass_top") : _step < 3 ? QStringLiteral("arrow_forward") : QStringLiteral("check"),
                                18, TiskrelTheme::colors().onPrimary));
    for (QPushButton* button : {_previous, _createNow, _next})
        setPressEnabled(button, !saving);
    // The buttons in these lists come and go with the entries, so they are looked up each time
    // instead of being kept in members. Blocking them keeps the lists unchanged while their
    // snapshot is being sent.
    for (QPushButton* button : _extraAddressList->findChildren<QPushButton*>())
        button->setEnabled(!saving);
    for (QPushButton* button : _extraContactList->findChildren<QPushButton*>())
        button->setEnabled(!saving);
    _lookupButton->setText(isLookupRunning() ? QStringLiteral("Chargement…") : QStringLiteral("Charger via la TVA"));
    _peppolDirectoryButton->setEnabled(!isPeppolRunning());
    if (_addAddress)
        _addAddress->setEnabled(!saving);
    if (_addContact)
        _addContact->setEnabled(!saving);
}

// Arranges the page for its current width: the rail beside or above the form, the preview present
// or not. _redraw reads _previewShown, so the flag has to be set here before any redraw that
// should build the preview.
void ClientCreatePage::_relayout()
{
    const int width = this->width();
    _railBeside = width >= kRailFrom;
    _previewShown = width >= kPreviewFrom;
    _columns->setDirection(_railBeside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _railLayout->setDirection(_railBeside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (_railBeside)
        _rail->setFixedWidth(kRailWidth);
    else {
        // setFixedWidth set both limits, so both have to be lifted; otherwise the rail would keep
        // its narrow column width while lying across the top.
        _rail->setMinimumWidth(0);
        _rail->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The margins repeat the widths of the neighbouring columns plus the gap of 16 between them,
    // so the buttons begin and end with the form column. A column that isn't there adds nothing.
    _actionBar->setContentsMargins(_railBeside ? kRailWidth + _columns->spacing() : 0, 0,
                                   _previewShown ? kPreviewWidth + _columns->spacing() : 0, 0);
    // isVisibleTo asks whether the preview is shown within the page, which also works while the
    // page itself isn't on screen. _redraw skips the preview while it is hidden, so its content
    // must be built when it comes back.
    const bool wasShown = _preview->isVisibleTo(this);
    _preview->setVisible(_previewShown);
    if (_previewShown && !wasShown)
        _redraw();
}

void ClientCreatePage::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    _relayout();
}

// The guard is set on showing because the page has to be in a stack for one to be found. A page
// that no longer exists doesn't hold back the move.
void ClientCreatePage::showEvent(QShowEvent* event)
{
    TiskrelScreenScaffold::showEvent(event);
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this)) {
        QPointer<ClientCreatePage> self(this);
        stack->setPopGuard(this, [self] { return !self || self->_mayLeave(); });
    }
}

// Gives the stack an immediate answer although the user's comes later: it starts the dialog and
// refuses for now. After "Abandonner", _askLeave sets _leaving, and the next question gets true.
// During a save it lets the page go, since the save runs on without it.
bool ClientCreatePage::_mayLeave()
{
    if (_leaving || isSaving() || !_dirty())
        return true;
    launch(this, _askLeave());
    return false;
}

QCoro::Task<void> ClientCreatePage::_askLeave()
{
    FocusRoute::Builder builder = [](FocusRoute* route) -> QWidget* {
        auto* keep = new QPushButton(QStringLiteral("Continuer la saisie"));
        keep->setObjectName(QStringLiteral("client-create-keep"));
        TiskrelTheme::setVariant(keep, QStringLiteral("text"));
        auto* drop = new QPushButton(QStringLiteral("Abandonner"));
        drop->setObjectName(QStringLiteral("client-create-abandon"));
        TiskrelTheme::setVariant(drop, QStringLiteral("filled"));
        QPointer<FocusRoute> guard(route);
        QObject::connect(keep, &QPushButton::clicked, keep, [guard] {
            if (guard)
                guard->closeWith(false);
        });
        QObject::connect(drop, &QPushButton::clicked, drop, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        return new FocusDialog(QStringLiteral("Annuler la création ?"),
                               plainLabel(QStringLiteral("Les informations encodées seront perdues."), nullptr, "client-create-leave-message"),
                               {keep, drop});
    };
    // Closing the dialog without pressing a button gives no value and counts as wanting to
    // continue, so only an explicit "Abandonner" loses the data.
    const std::optional<bool> answer = co_await guarded(this, showFocusDialog<bool>(this, std::move(builder)));
    if (!answer.value_or(false)) {
        // The move that was held back is given up, so it can't be resumed later by an answer to
        // some other question.
        TiskrelPageStack::dropLeave(this);
        co_return;
    }
    // This has to be set before the move resumes, because the guard is asked again and would
    // otherwise open the dialog a second time.
    _leaving = true;
    // The move that asked (another module, a tab, signing out...) goes on; without one, the page closes.
    if (!TiskrelPageStack::resumeLeave(this))
        _close();
}

void ClientCreatePage::_toast(const QString& text) { showSnackBar(this, stripExceptionPrefix(text)); }

// Works for a page in a stack, as a window of its own or inside another widget. _leaving comes
// first, so that the stack's guard doesn't ask about data that has been saved or given up.
void ClientCreatePage::_close()
{
    _leaving = true;
    if (TiskrelPageStack* stack = TiskrelPageStack::of(this); stack && stack->indexOf(this) >= 0)
        stack->pop();
    else if (isWindow())
        close();
    else
        deleteLater();
}

// Copies the form into plain values at one moment, so typing during the save doesn't change what
// is sent. Main address and main contact stay unset when their fields are empty, and the run then
// skips them.
ClientCreateDraft ClientCreatePage::_draft() const
{
    ClientCreateDraft draft;
    const std::optional<ReferenceOption> rate = _selectedVatRate();
    const std::optional<ReferenceOption> term = _selectedPaymentTerm();
    bool daysOk = false;
    const qint64 days = createTrimmed(_paymentDays).toLongLong(&daysOk);
    const QString vat = createTrimmed(_vatBilling);
    Json billing = Json::object();
    billing["vat_number"] = createStd(vat);
    billing["vat_rate_code"] = createStd(createTrimmed(_vatRateCode));
    billing["vat_rate_label"] = createStd(rate ? rate->label : QString());
    // An empty field doesn't convert and is sent as null, meaning no term was chosen. The text "0"
    // does convert and is sent as 0, so immediate payment stays distinct from no choice.
    billing["payment_terms_days"] = daysOk ? Json(days) : Json(nullptr);
    billing["payment_terms_label"] = createStd(term ? term->label : QString());
    billing["peppol_participant_id"] = createStd(createTrimmed(_peppolId));
    billing["billing_email"] = createStd(createTrimmed(_billingEmail));
    billing["billing_notes"] = createStd(_billingNotes->toPlainText().trimmed());
    Json client = Json::object();
    client["type"] = createStd(_clientType);
    client["gender"] = createStd(_gender->currentData().toString());
    client["first_name"] = createStd(normalizeFirstName(_firstName->text()));
    client["last_name"] = createStd(normalizeLastName(_lastName->text()));
    client["company_name"] = createStd(createTrimmed(_companyName));
    client["display_name"] = createStd(_displayName());
    // The e-mail and phones are typed on the contact step but go to the client record as well as
    // to the main contact below, in the same form.
    client["email"] = createStd(createTrimmed(_email));
    client["language"] = createStd(_language);
    client["phone_mobile"] = createStd(_internationalPhone(_mobileCode->text(), _mobile->text()));
    client["phone_fixed"] = createStd(_internationalPhone(_fixedCode->text(), _fixed->text()));
    client["vat_number"] = createStd(vat);
    client["quality_status"] = "verified";
    client["needs_review"] = false;
    client["billing"] = billing;
    draft.client = client;

    if (_hasAddress()) {
        ClientAddress address;
        address.label = createTrimmed(_addressLabel);
        address.street = createTrimmed(_street);
        address.number = createTrimmed(_number);
        address.box = createTrimmed(_box);
        address.postalCode = createTrimmed(_postalCode);
        address.city = createTrimmed(_city);
        address.province = createTrimmed(_province);
        address.country = createTrimmed(_country);
        address.notes = _addressNotes->toPlainText().trimmed();
        // The main address takes on all three roles at once, since this form doesn't ask which one
        // it has.
        address.isDefault = address.isBilling = address.isIntervention = true;
        // The coordinates have no field of their own. They come from the last address suggestion
        // or company lookup that was applied.
        address.latitude = _latitude;
        address.longitude = _longitude;
        draft.mainAddress = address;
    }
    for (qsizetype index = 0; index < _extraAddresses.size(); ++index)
        draft.extraAddresses.append({_extraAddressKeys.at(index), _extraAddresses.at(index)});
    if (_hasPrimaryContact()) {
        ClientContact contact;
        contact.gender = _contactGender->currentData().toString();
        contact.firstName = normalizeFirstName(_contactFirstName->text());
        contact.lastName = normalizeLastName(_contactLastName->text());
        // It is built from the normalised names, so it matches the two fields sent with it. For a
        // contact with only an e-mail or a phone it is empty.
        contact.displayName = (contact.firstName + QLatin1Char(' ') + contact.lastName).trimmed();
        contact.email = createTrimmed(_email);
        contact.phoneMobile = _internationalPhone(_mobileCode->text(), _mobile->text());
        contact.phoneFixed = _internationalPhone(_fixedCode->text(), _fixed->text());
        contact.role = createTrimmed(_role);
        contact.notes = _contactNotes->toPlainText().trimmed();
        contact.isPrimary = true;
        draft.mainContact = contact;
    }
    for (qsizetype index = 0; index < _extraContacts.size(); ++index)
        draft.extraContacts.append({_extraContactKeys.at(index), _extraContacts.at(index)});
    return draft;
}

// The page keeps no flag of its own; the running press is the source. The key in each of these
// queries must be the one its press was started with.
bool ClientCreatePage::isSaving() const { return isPressRunning(this, kClientCreateSaveKey); }
bool ClientCreatePage::isLookupRunning() const { return isPressRunning(this, QStringLiteral("client-lookup-company")); }
bool ClientCreatePage::isPeppolRunning() const { return isPressRunning(this, QStringLiteral("client-peppol-vat")); }

// Both save buttons take their options from here, which gives them the same key and the same
// behaviour. The busy callback redraws the page, which is how the buttons and their icon follow
// the state of the save.
PressOptions ClientCreatePage::_saveOptions()
{
    return {.unknown = AfterUnknown::notOfferedAgain("a client created without an answer has no key to be found by: the list behind reads it"),
            .key = kClientCreateSaveKey,
            .busy = [this](bool) { _redraw(); }};
}

void ClientCreatePage::_save() { runPress(_next, this, [this](WriteHandle write) { return _saveRun(write); }, _saveOptions()); }

// This is an ordinary function that returns a task, so the checks run during the press itself and
// a refusal starts no request. Each refusal moves to the step with the missing or wrong field
// before it shows the message.
QCoro::Task<void> ClientCreatePage::_saveRun(WriteHandle write)
{
    if (_displayName().isEmpty()) {
        _step = 0;
        _redraw();
        _toast(kCreateNeedName);
        return client_record::noWrite();
    }
    const std::optional<QString> emailError = validateClientEmail(_email->text());
    const std::optional<QString> billingError = validateClientEmail(_billingEmail->text());
    _emailField->setErrorText(emailError.value_or(QString()));
    _billingEmailField->setErrorText(billingError.value_or(QString()));
    if (emailError || billingError) {
        // Both fields show their error, but the page can go to only one step. The contact e-mail
        // comes first, so with both wrong the user lands on step 2 and meets the billing one on
        // the next try.
        _step = emailError ? 2 : 3;
        _redraw();
        _toast(kCreateBadEmail);
        return client_record::noWrite();
    }
    QPointer<ClientCreatePage> self(this);
    std::function<void(std::optional<ClientItem>, QString)> done = [self](std::optional<ClientItem> client, QString failure) {
        if (!self)
            return;
        // What got stored shows as such before the retry.
        self->_rebuildDrafts();
        if (!client) {
            // No client and no message together mean an unknown outcome. The lists have been
            // refreshed by then, and the press tells the user, so nothing is added here.
            if (!failure.isEmpty())
                self->_toast(failure);
            return;
        }
        if (const std::optional<QString> message = peppolCheckMessage(nullptr, *client))
            self->_toast(*message);
        // The created client is left on the page as a property for whoever opened it. It has to be
        // there before _close, which may remove the page.
        self->setProperty(kClientCreatedProperty, QVariant::fromValue(*client));
        self->_close();
    };
    // _draft runs now, while the page surely exists. The task receives copies and shares
    // _progress, so the record of stored items stays available to it even after the page is gone.
    return clientCreateSaveTask(self, write, _service, _draft(), _progress, std::move(done));
}

// The key comes from a counter shared with the contacts that only goes up, so a removed draft's
// key isn't given to a later one. With keys 1, 2 and 3, removing the middle one leaves 1 and 3,
// and the last address still finds its own stored record.
void ClientCreatePage::_addExtraAddress(const ClientAddress& address)
{
    _extraAddresses << address;
    _extraAddressKeys << _nextDraftKey++;
    _rebuildDrafts();
}

void ClientCreatePage::_addExtraContact(const ClientContact& contact)
{
    _extraContacts << contact;
    _extraContactKeys << _nextDraftKey++;
    _rebuildDrafts();
}

// Empties both lists and builds them anew from the drafts. This is simpler than moving single rows
// and keeps the index held by each remove button equal to the position of its entry.
void ClientCreatePage::_rebuildDrafts()
{
    const auto fill = [this](QWidget* list, const QString& title, const QStringList& texts, bool addresses) {
        QLayout* layout = list->layout();
        // Deleting a layout item doesn't delete its widget, so the widget is handled separately.
        // It must be deleteLater: the click on a remove button leads here, and that button sits
        // inside one of the rows being taken out.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        list->setVisible(!texts.isEmpty());
        if (texts.isEmpty())
            return;
        QLabel* heading = plainLabel(title);
        heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
        layout->addWidget(heading);
        for (int index = 0; index < texts.size(); ++index) {
            // An entry that is already stored gets a label instead of a remove button.
            // _removeExtraAddress and _removeExtraContact apply the same rule, so it doesn't
            // depend on the button being absent.
            if (addresses ? isExtraAddressStored(index) : isExtraContactStored(index)) {
                // Stored by a save that failed further on: the client has it now.
                QLabel* stored = plainLabel(QStringLiteral("Enregistré"));
                stored->setObjectName(QStringLiteral("client-draft-stored-%1").arg(index));
                TiskrelTheme::setTextRole(stored, QStringLiteral("secondary"));
                layout->addWidget(createRow({{plainLabel(QStringLiteral("✓  ") + texts.at(index)), 1}, {stored, 0}}));
                continue;
            }
            auto* remove = new QPushButton(QStringLiteral("Supprimer"));
            remove->setObjectName(QStringLiteral("client-draft-remove-%1").arg(index));
            remove->setToolTip(QStringLiteral("Supprimer"));
            TiskrelTheme::setVariant(remove, QStringLiteral("text"));
            connect(remove, &QPushButton::clicked, this, [this, index, addresses] {
                if (addresses)
                    _removeExtraAddress(index);
                else
                    _removeExtraContact(index);
            });
            layout->addWidget(createRow({{plainLabel(QStringLiteral("✓  ") + texts.at(index)), 1}, {remove, 0}}));
        }
    };
    QStringList addresses;
    for (const ClientAddress& address : _extraAddresses)
        addresses << address.compact();
    QStringList contacts;
    for (const ClientContact& contact : _extraContacts)
        contacts << contact.displayName;
    fill(_extraAddressList, QStringLiteral("Adresses supplémentaires"), addresses, true);
    fill(_extraContactList, QStringLiteral("Autres contacts"), contacts, false);
    // The new remove buttons start out enabled. The redraw adjusts them to a running save and also
    // updates the rail ticks and the counts in the preview.
    _redraw();
}

void ClientCreatePage::_openAddressDraft()
{
    if (!isSaving())
        launch(this, _addressDraftTask());
}

void ClientCreatePage::_openContactDraft()
{
    if (!isSaving())
        launch(this, _contactDraftTask());
}

QCoro::Task<void> ClientCreatePage::_addressDraftTask()
{
    const QList<ReferenceOption> types = _addressTypeOptions();
    ClientsService service = _service;
    FocusRoute::Builder builder = [types, service](FocusRoute* route) { return clientAddressDraftDialog(route, types, service); };
    const std::optional<ClientAddress> address = co_await guarded(this, showFocusDialog<ClientAddress>(this, std::move(builder)));
    // The dialog may stay open for a while, so the state is checked again after it closes. A save
    // running by then has already taken its snapshot, and an address added now wouldn't be part of
    // it. No value means the dialog was closed without a record.
    if (address && !isSaving())
        _addExtraAddress(*address);
}

QCoro::Task<void> ClientCreatePage::_contactDraftTask()
{
    // The client type is read when the dialog opens and copied into the builder; the dialog keeps
    // that answer for as long as it is open.
    const bool privatePerson = _clientType != u"entreprise";
    FocusRoute::Builder builder = [privatePerson](FocusRoute* route) { return clientContactDraftDialog(route, privatePerson); };
    const std::optional<ClientContact> contact = co_await guarded(this, showFocusDialog<ClientContact>(this, std::move(builder)));
    if (contact && !isSaving())
        _addExtraContact(*contact);
}

// Takes the country from the first two characters when both are plain Latin letters:
// "fr12345678901" gives "FR", and "0123456789" gives "BE". The ranges are spelled out because a
// general letter test would also accept accented ones.
QString ClientCreatePage::_peppolCountry(const QString& vat)
{
    const QString trimmed = vat.trimmed();
    const auto latin = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (trimmed.size() >= 2 && latin(trimmed.at(0)) && latin(trimmed.at(1)))
        return trimmed.left(2).toUpper();
    return QStringLiteral("BE");
}

void ClientCreatePage::_lookupCompany()
{
    const QString vat = createTrimmed(_vatIdentity);
    if (vat.isEmpty()) {
        _toast(QStringLiteral("Encode d’abord le numéro d’entreprise ou de TVA."));
        return;
    }
    // The lookup is asked with a POST: a press of its button, busy until
    // the answer; one asked again is the same lookup.
    const QString typed = _vatIdentity->text();
    // The number is captured as text, so editing the field while the lookup runs doesn't change
    // what was asked. The trimmed copy above only serves the test for an empty field.
    runPress(_lookupButton, this, [this, typed](WriteHandle write) { return _lookupCompanyTask(write, typed); },
             {.unknown = AfterUnknown::nothingToRead("a VAT lookup records nothing"),
              .key = QStringLiteral("client-lookup-company"),
              .busy = [this](bool) { _redraw(); }});
}

// Failures are shown on the page and end here, except a cancellation, which is passed on without a
// message. The form is changed only after a complete answer, so a failed lookup leaves it as
// typed.
QCoro::Task<void> ClientCreatePage::_lookupCompanyTask(WriteHandle write, QString vat)
{
    try {
        const CompanyLookupResult result = co_await guarded(this, _service.lookupCompany(write, vat));
        _applyCompanyLookup(result);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _toast(errorText(failure));
    }
}

// Fills identity and address from the answer, field by field. An unrecognised number changes
// nothing. Otherwise a separate value from the answer wins, and an empty one is replaced by what
// parseCompanyAddress finds in the single-line address.
void ClientCreatePage::_applyCompanyLookup(const CompanyLookupResult& result)
{
    if (!result.valid) {
        _toast(QStringLiteral("Ce numéro n’est pas reconnu comme numéro de TVA actif."));
        return;
    }
    const AddressSuggestion parsed = parseCompanyAddress(result.address, result.vatNumber);
    const auto either = [](const QString& own, const QString& fallback) { return own.isEmpty() ? fallback : own; };
    // The billing step follows by itself, since _vatIdentity passes each change on to _vatBilling.
    _vatIdentity->setText(result.vatNumber);
    if (!result.name.isEmpty())
        _companyName->setText(result.name);
    // Street, number, box, postal code and city are overwritten even with an empty value, so parts
    // of a previous address don't mix with the new one. Name and province are replaced only when
    // the answer has them.
    _street->setText(either(result.street, parsed.street));
    _number->setText(either(result.number, parsed.number));
    _box->setText(result.box);
    _postalCode->setText(either(result.postalCode, parsed.postalCode));
    _city->setText(either(result.city, parsed.city));
    if (!result.province.isEmpty())
        _province->setText(result.province);
    _country->setText(either(result.country, parsed.country));
    // The coordinates change together with the address, so they don't go on pointing at an earlier
    // one.
    _latitude = result.latitude;
    _longitude = result.longitude;
    _redraw();
    _toast(result.name.isEmpty() ? QStringLiteral("Numéro de TVA validé.") : QStringLiteral("Société et adresse chargées : ") + result.name);
}

void ClientCreatePage::_searchPeppolVat()
{
    const QString vat = createTrimmed(_vatBilling);
    if (vat.isEmpty()) {
        _toast(QStringLiteral("Encode d’abord le numéro de TVA, ou cherche dans l’annuaire par nom."));
        return;
    }
    runPress(_peppolVatButton, this, [this, vat](WriteHandle write) { return _searchPeppolVatTask(write, vat); },
             {.unknown = AfterUnknown::nothingToRead("a directory search records nothing"),
              .key = QStringLiteral("client-peppol-vat"),
              .busy = [this](bool) { _redraw(); }});
}

// The arguments are taken by value because the coroutine is suspended during the search, when the
// caller's strings may be gone.
QCoro::Task<void> ClientCreatePage::_searchPeppolVatTask(WriteHandle write, QString vat)
{
    try {
        const QList<PeppolDirectoryMatch> matches =
            co_await guarded(this, _service.peppolSearch(write, _peppolCountry(vat), QStringLiteral("vat"), QString(), vat));
        if (matches.isEmpty()) {
            _toast(QStringLiteral("Aucun identifiant Peppol trouvé pour cette TVA. Essaie l’annuaire par nom."));
        } else {
            // With several matches the first one is used without asking. Without a match, an
            // identifier typed by hand stays in place.
            _peppolId->setText(matches.first().participantId);
            _toast(QStringLiteral("Identifiant Peppol trouvé."));
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _toast(errorText(failure));
    }
}

void ClientCreatePage::_searchPeppolDirectory()
{
    // The company name starts the search only for a company. For a private person the dialog opens
    // with an empty name, even if one was typed before the type was switched.
    launch(this, _searchPeppolDirectoryTask(_clientType == u"entreprise" ? createTrimmed(_companyName) : QString()));
}

QCoro::Task<void> ClientCreatePage::_searchPeppolDirectoryTask(QString name)
{
    const std::optional<PeppolDirectoryMatch> match = co_await guarded(this, showPeppolSearchDialog(this, name, _service));
    // Closing the dialog without a choice keeps the identifier that is already in the field.
    if (!match)
        co_return;
    _peppolId->setText(match->participantId);
    _toast(QStringLiteral("Identifiant ") + match->participantId + QStringLiteral(" sélectionné."));
}

// Replaces the address with the chosen suggestion, including empty parts, so nothing of the
// previous street or city remains. The box is left as typed, and a suggestion without a country
// gets "Belgique", the form's own default.
void ClientCreatePage::_applyAddressSuggestion(const AddressSuggestion& suggestion)
{
    _street->setText(suggestion.street);
    _number->setText(suggestion.number);
    _postalCode->setText(suggestion.postalCode);
    _city->setText(suggestion.city);
    _province->setText(suggestion.province);
    _country->setText(suggestion.country.isEmpty() ? QStringLiteral("Belgique") : suggestion.country);
    _latitude = suggestion.latitude;
    _longitude = suggestion.longitude;
    _redraw();
}

void ClientCreatePage::_removeExtraAddress(int index)
{
    // A stored address stays: taking it off the page would not take it off the client.
    if (isSaving() || index < 0 || index >= _extraAddresses.size() || isExtraAddressStored(index))
        return;
    // Address and key are removed at the same index to keep the lists parallel. The rebuild then
    // gives the remaining buttons their new positions; a button made before it would point one
    // entry too far.
    _extraAddresses.removeAt(index);
    _extraAddressKeys.removeAt(index);
    _rebuildDrafts();
}

// Same rules as for addresses: nothing is removed during a save, outside the list or once the
// contact is stored. The range test comes before any access by index.
void ClientCreatePage::_removeExtraContact(int index)
{
    if (isSaving() || index < 0 || index >= _extraContacts.size() || isExtraContactStored(index))
        return;
    _extraContacts.removeAt(index);
    _extraContactKeys.removeAt(index);
    _rebuildDrafts();
}

// A key is in the progress map only after its save has returned, so a draft whose request failed
// still counts as not stored. An index outside the list answers false instead of reading past the
// end.
bool ClientCreatePage::isExtraAddressStored(int index) const
{
    return index >= 0 && index < _extraAddressKeys.size() && _progress->addresses.contains(_extraAddressKeys.at(index));
}

bool ClientCreatePage::isExtraContactStored(int index) const
{
    return index >= 0 && index < _extraContactKeys.size() && _progress->contacts.contains(_extraContactKeys.at(index));
}
