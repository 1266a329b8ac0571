<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:str="http://exslt.org/strings">
<xsl:template match="/"><out><xsl:value-of select="str:replace(str:padding(10000, 'x'), 'x', str:padding(100000, 'y'))"/></out></xsl:template>
</xsl:stylesheet>
