<?xml version="1.0" encoding="UTF-8"?>
<!-- Quillmoor "Generic-Compact" character sheet: the same content as the
     "Generic" sheet set small and in several columns, so that most characters
     fit on one printed page. Works for any game system; embedded CSS only. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- No indenting: values and journal runs keep their line ends (pre-wrap). -->
  <xsl:output method="html" encoding="UTF-8" indent="no"
              doctype-system="about:legacy-compat"/>

  <xsl:template match="/">
    <html>
      <head>
        <title>
          <xsl:choose>
            <xsl:when test="character">
              <xsl:value-of select="character/name"/>
              <xsl:if test="string(character/campaign) != ''">
                <xsl:text>, </xsl:text>
                <xsl:value-of select="character/campaign"/>
              </xsl:if>
            </xsl:when>
            <xsl:otherwise>Character sheet</xsl:otherwise>
          </xsl:choose>
        </title>
        <style type="text/css">
          @page { size: auto; margin: 9mm 8mm; }
          body {
            margin: 0; padding: 12px 14px; background: #FFFFFF; color: #111111;
            font: 8.5pt/1.25 "Helvetica Neue", Helvetica, Arial, "DejaVu Sans", sans-serif;
          }
          .head {
            display: flex; align-items: center; gap: 12px;
            border-bottom: 2px solid #1F3A5F; padding-bottom: 5px; margin-bottom: 8px;
          }
          .head .who { flex: 1 1 auto; min-width: 0; }
          .head h1 {
            margin: 0; font: bold 15pt/1.15 Georgia, "Palatino Linotype", "DejaVu Serif", serif;
            color: #1F3A5F; overflow-wrap: anywhere;
          }
          .facts { margin: 2px 0 0; padding: 0; list-style: none; color: #333333; }
          .facts li { display: inline; margin-right: 14px; }
          .facts b { color: #6B6257; font-weight: normal; font-size: 7pt; text-transform: uppercase; letter-spacing: 0.05em; margin-right: 3px; }
          .portrait img {
            display: block; max-width: 110px; max-height: 140px; border-radius: 3px;
            color: #8A8175; font-size: 7pt; font-style: italic;
          }
          .blocks { columns: 3 14em; column-gap: 10px; column-rule: 1px solid #E2E2E2; }
          .block { break-inside: avoid; page-break-inside: avoid; display: inline-block; width: 100%; box-sizing: border-box; margin: 0 0 7px; }
          .block h2 {
            margin: 0 0 2px; padding: 1px 4px; font-size: 8.5pt; text-transform: uppercase; letter-spacing: 0.06em;
            color: #FFFFFF; background: #1F3A5F;
          }
          table.entries { width: 100%; border-collapse: collapse; }
          table.entries th, table.entries td { padding: 1px 4px; vertical-align: top; text-align: left; }
          table.entries tr:nth-child(even) th, table.entries tr:nth-child(even) td { background: #F3F6FA; }
          table.entries th { width: 42%; font-weight: normal; color: #666666; }
          table.entries th.renamed { font-style: italic; }
          table.entries td { white-space: pre-wrap; overflow-wrap: anywhere; color: #000000; }
          .empty-block { margin: 0; padding: 1px 4px; color: #999999; font-style: italic; }
          .count { margin-right: 4px; font-weight: bold; }
          .tally { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; font-weight: normal; font-size: 7.5pt; word-break: break-all; color: #444444; }
          .journals { margin-top: 6px; border-top: 2px solid #1F3A5F; }
          .journals > h2 { margin: 4px 0; font: bold 10pt Georgia, "DejaVu Serif", serif; color: #1F3A5F; }
          .journal-cols { columns: 2 22em; column-gap: 14px; column-rule: 1px solid #E2E2E2; }
          .journal { margin: 0 0 8px; }
          .journal h3 { margin: 0 0 2px; font-size: 9pt; color: #7A1F2B; break-after: avoid; page-break-after: avoid; }
          .journal article { display: block; zoom: 0.85; overflow-wrap: anywhere; }
          @media print {
            body { padding: 0; }
            .block h2 { color: #000000; background: #E0E0E0; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
            table.entries tr:nth-child(even) th, table.entries tr:nth-child(even) td { background: none; }
            table.entries tr + tr th, table.entries tr + tr td { border-top: 1px solid #E6E6E6; }
          }
        </style>
      </head>
      <body>
        <xsl:choose>
          <xsl:when test="character">
            <xsl:apply-templates select="character"/>
          </xsl:when>
          <xsl:otherwise>
            <p>This document holds no character.</p>
          </xsl:otherwise>
        </xsl:choose>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="character">
    <header class="head">
      <div class="who">
        <h1><xsl:value-of select="name"/></h1>
        <ul class="facts">
          <li><b>Campaign</b><xsl:value-of select="campaign"/></li>
          <li><b>Type</b><xsl:value-of select="type"/></li>
          <li><b>Game system</b><xsl:value-of select="gamesystem"/></li>
        </ul>
      </div>
      <div class="portrait">
        <img src="portrait.png" alt="Portrait"/>
      </div>
    </header>
    <div class="blocks">
      <xsl:apply-templates select="datablock"/>
    </div>
    <xsl:if test="article">
      <section class="journals">
        <h2>Journals</h2>
        <div class="journal-cols">
          <xsl:apply-templates select="article"/>
        </div>
      </section>
    </xsl:if>
  </xsl:template>

  <xsl:template match="datablock">
    <section class="block">
      <h2><xsl:value-of select="@name"/></h2>
      <xsl:choose>
        <xsl:when test="data">
          <table class="entries">
            <xsl:apply-templates select="data"/>
          </table>
        </xsl:when>
        <xsl:otherwise>
          <p class="empty-block">No entries.</p>
        </xsl:otherwise>
      </xsl:choose>
    </section>
  </xsl:template>

  <xsl:template match="data">
    <tr>
      <th>
        <xsl:if test="string(@renamed) != '' and @renamed != @name">
          <xsl:attribute name="class">renamed</xsl:attribute>
        </xsl:if>
        <xsl:call-template name="label"/>
      </th>
      <td><xsl:call-template name="value"/></td>
    </tr>
  </xsl:template>

  <!-- The user's label wins over the definition's name. -->
  <xsl:template name="label">
    <xsl:choose>
      <xsl:when test="string(@renamed) != ''"><xsl:value-of select="@renamed"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@name"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A tally shows its count, then the symbols as stored. -->
  <xsl:template name="value">
    <xsl:choose>
      <xsl:when test="string(@symbol) != ''">
        <span class="count"><xsl:call-template name="tally-count"/></span>
        <span class="tally"><xsl:value-of select="."/></span>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="."/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Counts the symbols; a "-" anywhere makes the count negative. -->
  <xsl:template name="tally-count">
    <xsl:variable name="text" select="string(.)"/>
    <xsl:variable name="symbols"
                  select="floor((string-length($text) - string-length(translate($text, @symbol, ''))) div string-length(@symbol))"/>
    <xsl:if test="contains($text, '-') and $symbols != 0">-</xsl:if>
    <xsl:value-of select="$symbols"/>
  </xsl:template>

  <xsl:template match="article">
    <div class="journal">
      <h3><xsl:value-of select="@title"/></h3>
      <xsl:copy-of select="."/>
    </div>
  </xsl:template>
</xsl:stylesheet>
