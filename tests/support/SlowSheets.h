#pragma once

// Style sheets that run as long as they are let, for the tests and the
// benchmarks of stopping a sheet page.

namespace QmTest {

// A sheet whose work doubles with each step: 2^40 calls.
inline const char *const ExponentialSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><out><xsl:call-template name="f"><xsl:with-param name="n" select="40"/></xsl:call-template></out></xsl:template>
<xsl:template name="f"><xsl:param name="n"/><xsl:if test="$n &gt; 0">
<xsl:call-template name="f"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
<xsl:call-template name="f"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
</xsl:if></xsl:template></xsl:stylesheet>)X";

// Shapes whose work lies inside one call of the library, out of reach of
// the engine's steps; each needs only a tiny document.
// The union of two sets of 100,000 nodes, each node sought in the other.
inline const char *const UnionSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:str="http://exslt.org/strings">
<xsl:template match="/"><out><xsl:value-of select="count(str:tokenize(str:padding(100000, 'a'), '') | str:tokenize(str:padding(100000, 'b'), ''))"/></out></xsl:template>
</xsl:stylesheet>)X";
// The same sets' intersection.
inline const char *const IntersectionSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:str="http://exslt.org/strings" xmlns:set="http://exslt.org/sets">
<xsl:template match="/"><out><xsl:value-of select="count(set:intersection(str:tokenize(str:padding(100000, 'a'), ''), str:tokenize(str:padding(100000, 'b'), '')))"/></out></xsl:template>
</xsl:stylesheet>)X";
// 9 million characters searched for 60,001 that are never there.
inline const char *const ContainsSheet =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:str="http://exslt.org/strings">
<xsl:template match="/"><out><xsl:value-of select="contains(str:padding(9000000, 'a'), concat(str:padding(60000, 'a'), 'b'))"/></out></xsl:template>
</xsl:stylesheet>)X";

} // namespace QmTest
