<?xml version="1.0" encoding="UTF-8"?>
<!-- Quillmoor "Generic" character sheet: works for any game system. It lists
     every data block and entry of the character document and then the
     journals (HTML article elements appended to the root). Self-contained:
     embedded CSS only, the portrait is "portrait.png" beside the page. -->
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
          @page { size: auto; margin: 14mm 12mm; }
          html { background: #E9E4D8; }
          body {
            margin: 0 auto; padding: 28px 34px 24px; max-width: 900px;
            background: #FFFDF8; color: #1E1E1E;
            font: 10.5pt/1.4 "Helvetica Neue", Helvetica, Arial, "DejaVu Sans", sans-serif;
            box-shadow: 0 1px 6px rgba(0, 0, 0, 0.18);
          }
          h1, h2, h3 { font-family: Georgia, "Palatino Linotype", "DejaVu Serif", serif; font-weight: bold; }
          .sheet-head {
            display: flex; align-items: flex-start; gap: 24px;
            border-bottom: 3px double #1F3A5F; padding-bottom: 14px; margin-bottom: 18px;
          }
          .identity { flex: 1 1 auto; min-width: 0; }
          .identity h1 { margin: 0 0 8px; font-size: 26pt; line-height: 1.1; color: #1F3A5F; overflow-wrap: anywhere; }
          .facts { display: grid; grid-template-columns: max-content 1fr; gap: 3px 14px; margin: 0; }
          .facts dt { color: #6B6257; font-size: 8.5pt; text-transform: uppercase; letter-spacing: 0.06em; padding-top: 2px; }
          .facts dd { margin: 0; font-weight: bold; overflow-wrap: anywhere; }
          .portrait { flex: 0 0 auto; max-width: 300px; text-align: right; }
          .portrait img {
            display: block; max-width: 300px; max-height: 400px; margin-left: auto;
            border-radius: 4px; color: #8A8175; font-size: 8.5pt; font-style: italic;
          }
          .blocks { column-width: 25em; column-gap: 22px; }
          .block {
            break-inside: avoid; page-break-inside: avoid; display: inline-block; width: 100%; box-sizing: border-box;
            margin: 0 0 16px; border: 1px solid #CFC6B4; border-radius: 5px; background: #FFFFFF;
          }
          .block h2 {
            margin: 0; padding: 5px 10px; font-size: 12pt; color: #FFFFFF; background: #1F3A5F;
            border-radius: 4px 4px 0 0; letter-spacing: 0.02em;
          }
          table.entries { width: 100%; border-collapse: collapse; }
          table.entries th, table.entries td { padding: 4px 10px; vertical-align: top; text-align: left; }
          table.entries tr + tr th, table.entries tr + tr td { border-top: 1px solid #ECE6DA; }
          table.entries th { width: 40%; font-weight: normal; color: #4A4238; }
          table.entries th.renamed { font-style: italic; }
          table.entries td { white-space: pre-wrap; overflow-wrap: anywhere; }
          .empty-block { margin: 0; padding: 6px 10px; color: #8A8175; font-style: italic; }
          .tally { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; letter-spacing: 0.08em; word-break: break-all; }
          .count {
            display: inline-block; margin-left: 6px; padding: 0 6px; border-radius: 8px;
            background: #E7ECF3; color: #1F3A5F; font-size: 8.5pt; font-weight: bold; white-space: nowrap;
          }
          .journals { margin-top: 8px; border-top: 3px double #1F3A5F; }
          .journals > h2 { font-size: 16pt; color: #1F3A5F; margin: 12px 0 6px; }
          .journal { margin: 0 0 16px; }
          .journal h3 { margin: 10px 0 4px; font-size: 12.5pt; color: #7A1F2B; border-bottom: 1px solid #E2D9C6; padding-bottom: 2px; }
          .journal article { display: block; overflow-wrap: anywhere; }
          .foot { margin-top: 18px; color: #A09684; font-size: 7.5pt; text-align: right; }
          @media print {
            html, body { background: #FFFFFF; }
            body { max-width: none; padding: 0; box-shadow: none; font-size: 10pt; }
            .block { border-color: #999999; }
            .block h2 { color: #000000; background: #E6E6E6; border-bottom: 1px solid #999999;
                        -webkit-print-color-adjust: exact; print-color-adjust: exact; }
            .portrait img { max-width: 50mm; max-height: 65mm; }
            .count { background: none; border: 1px solid #999999; color: #000000; }
            .journal { break-inside: auto; }
            .journal h3 { break-after: avoid; page-break-after: avoid; }
            .foot { display: none; }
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
    <header class="sheet-head">
      <div class="identity">
        <h1><xsl:value-of select="name"/></h1>
        <dl class="facts">
          <dt>Campaign</dt><dd><xsl:value-of select="campaign"/></dd>
          <dt>Type</dt><dd><xsl:value-of select="type"/></dd>
          <dt>Game system</dt><dd><xsl:value-of select="gamesystem"/></dd>
        </dl>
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
        <xsl:apply-templates select="article"/>
      </section>
    </xsl:if>
    <div class="foot">Quillmoor character sheet</div>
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

  <!-- A tally is shown as stored, followed by its count. -->
  <xsl:template name="value">
    <xsl:choose>
      <xsl:when test="string(@symbol) != ''">
        <span class="tally"><xsl:value-of select="."/></span>
        <span class="count"><xsl:call-template name="tally-count"/></span>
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
