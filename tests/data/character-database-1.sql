-- A character database of layout version 1, as the first release wrote it,
-- with one character in every table. Kept as it is: the migration tests
-- start from it, so a later layout must bring exactly this up to date.
create table CoreData (CharacterName varchar NOT NULL, Campaign varchar NOT NULL, GameSystem varchar, CharacterType varchar, PrefChSheet varchar, CreationDate date, ModifiedDate date);
create table CharacterData (CharacterName varchar, Campaign varchar, XMLData varchar);
create table GSDefinition (GameSystem varchar NOT NULL PRIMARY KEY, XMLData varchar);
create table ExportXSL (SheetName varchar, GameSystem varchar, XSLData varchar);
create table Images (CharacterName varchar, Campaign varchar, Title varchar, Portrait integer, ImageData binary);
create table Journals (CharacterName varchar, Campaign varchar, Title varchar, XMLData varchar);
CREATE INDEX core_ccn ON CoreData (Campaign, CharacterName);
CREATE INDEX cd_ccn ON CharacterData (Campaign, CharacterName);
CREATE INDEX images_ccn ON Images (Campaign, CharacterName, Title);
CREATE INDEX journals_ccn ON Journals (Campaign, CharacterName);
CREATE INDEX export_xsl ON ExportXSL (SheetName, GameSystem);
PRAGMA user_version = 1;
INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, CreationDate, ModifiedDate) VALUES ('Ann', 'North', 'Generic', 'Fighter', 'Generic', '2020-01-02 03:04:05', '2020-01-02 03:04:05');
INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES ('Ann', 'North', '<character><name>Ann</name><gamesystem>Generic</gamesystem><type>Fighter</type><campaign>North</campaign></character>');
INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Generic', '<gsystem name="Generic"/>');
INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Generic', 'Generic', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>');
INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES ('Ann', 'North', 'Face', 1, x'89504e470d0a1a0a');
INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES ('Ann', 'North', 'Notes', '<journal name="Notes"/>');
