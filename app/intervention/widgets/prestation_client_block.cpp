/*
 * Builds the card that shows a task's client: name, address and the buttons to change it or open
 * its sheet. The callbacks present in the inputs and the provisional flag decide which buttons
 * appear, so a caller without onPick gets a card that can't change the client. The card holds no
 * state of its own: what it shows is fixed when it is built, and clicks go straight to the
 * callbacks.
 */
#include "intervention/widgets/prestation_panel_kit.h"

#include "core/ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace prestation {

namespace {

// The action is copied into the connection, so it outlives the inputs it came from. An empty
// action leaves a button that does nothing when clicked.
QPushButton* clientButton(const QString& text, const QString& key, const std::function<void()>& action, QWidget* parent,
                          const QString& variant = QStringLiteral("outlined"))
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    TiskrelTheme::setVariant(button, variant);
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action)
            action();
    });
    return button;
}

} // namespace

QWidget* _clientBlock(const ClientBlockInputs& inputs, QWidget* parent)
{
    // _card fills this pointer with the layout that receives the rows, so nothing can be added
    // before that call.
    QVBoxLayout* column = nullptr;
    QFrame* card = _card(parent, QStringLiteral("prestation-client-block"), &column);
    QLabel* title = _panelText(QStringLiteral("Client"), card, 13, QFont::Bold);
    TiskrelTheme::setTextRole(title, QStringLiteral("label"));
    column->addWidget(title);

    // The warning asks for a choice, so it needs onPick as well as the flag: a provisional client
    // that can't be changed here shows no warning.
    if (inputs.provisional && inputs.onPick) {
        auto* warning = new QFrame(card);
        warning->setObjectName(QStringLiteral("prestation-client-provisional"));
        // The frame rule names its object so that the border stays off nested frames, while the
        // QLabel rule reaches the text inside.
        warning->setStyleSheet(QStringLiteral("QFrame#prestation-client-provisional { background: #FFF7ED; border: 1px solid #FDBA74;"
                                              " border-radius: 12px; } QLabel { color: #9A3412; }"));
        auto* box = new QVBoxLayout(warning);
        box->setContentsMargins(12, 10, 12, 10);
        box->setSpacing(8);
        QLabel* text = _panelText(QStringLiteral("Client provisoire : associe un client existant ou crée-le pour valider."), warning, 13,
                                  QFont::Bold);
        text->setWordWrap(true);
        box->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(clientButton(QStringLiteral("Client existant"), QStringLiteral("prestation-client-existing"), inputs.onPick,
                                        warning, QStringLiteral("filled")));
        buttons->addWidget(clientButton(QStringLiteral("Nouveau client"), QStringLiteral("prestation-client-new"), inputs.onCreate, warning));
        buttons->addStretch(1);
        box->addLayout(buttons);
        column->addWidget(warning);
    }

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = _panelText(inputs.name, card, 19, QFont::Bold);
    name->setObjectName(QStringLiteral("prestation-client-name"));
    name->setWordWrap(true);
    texts->addWidget(name);
    QLabel* address = _panelText(inputs.address, card, 13);
    address->setObjectName(QStringLiteral("prestation-client-address"));
    address->setWordWrap(true);
    TiskrelTheme::setTextRole(address, QStringLiteral("secondary"));
    texts->addWidget(address);
    line->addLayout(texts, 1);
    // A provisional client gets no sheet button, even when onOpenSheet is given.
    if (inputs.onOpenSheet && !inputs.provisional)
        line->addWidget(clientButton(QStringLiteral("Fiche client"), QStringLiteral("prestation-client-sheet"), inputs.onOpenSheet, card,
                                     QStringLiteral("text")),
                        0, Qt::AlignTop);
    // This test ignores the provisional flag: such a client shows both the warning's buttons and
    // this one, with the same onPick behind "Client existant" and "Changer".
    if (inputs.onPick)
        line->addWidget(clientButton(QStringLiteral("Changer"), QStringLiteral("prestation-client-change"), inputs.onPick, card,
                                     QStringLiteral("text")),
                        0, Qt::AlignTop);
    column->addLayout(line);
    return card;
}

} // namespace prestation
