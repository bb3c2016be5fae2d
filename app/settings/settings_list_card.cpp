/*
 * Takes over the card's texts and callbacks by move and names the widget for lookup; the
 * constructor itself calls none of the callbacks, so it loads nothing.
 */
#include "settings/settings_list_card.h"

SettingsListCard::SettingsListCard(QString title, QString subtitle, Load load, ItemBuilder itemBuilder, OnAdd onAdd,
                                   QString addLabel, QString emptyText, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _subtitle(std::move(subtitle)),
      _load(std::move(load)),
      _itemBuilder(std::move(itemBuilder)),
      _onAdd(std::move(onAdd)),
      _addLabel(std::move(addLabel)),
      _emptyText(std::move(emptyText))
{
    setObjectName(QStringLiteral("settings-list-card"));
}
