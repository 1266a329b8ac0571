#pragma once

// The Images table: a character's titled pictures as PNG data, one of them
// flagged as the portrait.

#include "model/store/Store.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>

struct StoredPicture {
    QString title;
    bool portrait = false;         // no value reads as not the portrait
    std::optional<QByteArray> png; // nothing: no value stored
};

class ImageStore : public Store {
public:
    explicit ImageStore(CharacterDB &db = characterDB())
        : Store(db) {}

    // The character's titles, in the order the database gives them (its
    // index of titles: sorted by title), as the program has always listed them.
    Result<QStringList> titles(const CharacterKey &who);
    // Every picture of the character, in the same order as titles().
    Result<QList<StoredPicture>> pictures(const CharacterKey &who);
    // The same handed to `picture` one at a time as they are read, the data
    // not copied: valid only during the call.
    StoreStatus forEachPicture(const CharacterKey &who,
                               const std::function<void(const StoredPicture &)> &picture);
    // The first picture of that title; nothing when there is none.
    Result<std::optional<StoredPicture>> picture(const CharacterKey &who, const QString &title);
    Result<bool> hasTitle(const CharacterKey &who, const QString &title);
    // The data of the first picture, in that order, flagged as the portrait;
    // nothing when none is.
    Result<std::optional<QByteArray>> portrait(const CharacterKey &who);

    // `portrait` nothing stores no value, as an import of an older file may.
    StoreStatus insert(const CharacterKey &who, const QString &title, std::optional<bool> portrait,
                       const std::optional<QByteArray> &png);
    // Replaces the data of the first picture of that title; its flag stays.
    StoreStatus replaceData(const CharacterKey &who, const QString &title, const QByteArray &png);
    // Replaces the data of the first picture of that title, which keeps its
    // flag, or inserts one flagged `portrait` when there is none.
    PutStatus put(const CharacterKey &who, const QString &title, const QByteArray &png,
                  std::optional<bool> portrait);
    // Flags that title as the portrait and no other picture of the
    // character, in one statement.
    StoreStatus setPortrait(const CharacterKey &who, const QString &title);
    // Unflags the pictures of that title.
    StoreStatus clearPortrait(const CharacterKey &who, const QString &title);
    // Removes the first picture of that title.
    StoreStatus remove(const CharacterKey &who, const QString &title);
    // Removes every picture of the character.
    StoreStatus removeAll(const CharacterKey &who);

    // `stem` + " " + N for the smallest N from 1 that the character has no
    // picture titled so: the title of a dropped picture.
    Result<QString> freeNumberedTitle(const CharacterKey &who, const QString &stem);

private:
    StoreStatus writeData(const QString &statement, QVariantList params, const QByteArray &png,
                          RowWrite write, const std::function<Result<bool>(const QVariantList &)> &kept);
    // Sets the portrait flag of the pictures `where` picks to `portrait`.
    StoreStatus flag(const QString &portrait, const QString &where, const QVariantList &params);
};
