#pragma once

#include "model/store/Store.h"

#include <QString>
#include <QStringView>
#include <array>

// The texts that open a character document, before its blocks: the data
// entry window writes them into each document it saves, an export file
// carries them, and the import makes a character's core data of them.
struct CharacterHeading {
    QString name;
    QString gameSystem;
    QString type;
    QString campaign;

    CharacterKey key() const { return {.name = name, .campaign = campaign}; }
    bool operator==(const CharacterHeading &) const = default;
};

// Each text of the heading with its element under the root `character`, in
// the order the document writers write them. Every writer and reader of a
// heading goes by this table, so a new text is added here and in the struct.
struct HeadingElement {
    QStringView element;
    QString CharacterHeading::*text;
};
inline constexpr std::array<HeadingElement, 4> HeadingElements{{
    {u"name", &CharacterHeading::name},
    {u"gamesystem", &CharacterHeading::gameSystem},
    {u"type", &CharacterHeading::type},
    {u"campaign", &CharacterHeading::campaign},
}};
