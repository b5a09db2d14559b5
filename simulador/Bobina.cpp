#include "Bobina.h"

#include <algorithm>

namespace simulador::bobina {

namespace {

constexpr size_t kColunas = 48;

// Characters, not bytes: the roll is UTF-8 and the labels carry accents.
size_t largura(const std::string &texto)
{
    return static_cast<size_t>(std::count_if(texto.begin(), texto.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string centro(const std::string &texto)
{
    const size_t w = largura(texto);
    return std::string(w < kColunas ? (kColunas - w) / 2 : 0, ' ') + texto + '\n';
}

std::string colunas(const std::string &esquerda, const std::string &direita)
{
    const size_t w = largura(esquerda) + largura(direita);
    return esquerda + std::string(w < kColunas ? kColunas - w : 1, ' ') + direita + '\n';
}

std::string linha(char c)
{
    return std::string(kColunas, c) + '\n';
}

std::string cabecalho(const EstadoImpressora &e, Instante quando, const std::string &titulo)
{
    return linha('=') + centro(e.modelo) + centro("LOJA DE DEMONSTRAÇÃO") + centro("SIMULAÇÃO - SEM VALOR FISCAL")
            + linha('-') + colunas(textoData(quando) + " " + textoHora(quando), "COO:" + numero(e.coo, 6))
            + centro(titulo) + linha('-');
}

std::string rodape(const EstadoImpressora &e)
{
    return linha('-') + colunas("ECF: " + e.serieEcf, "CRO:" + numero(e.cro, 4)) + "MFD: " + e.serieMfd + '\n'
            + colunas(e.modelo, "Versão " + e.versao) + linha('=') + '\n';
}

std::string totais(const std::string &rotuloVenda, const TotaisDia &t, int64_t gt)
{
    return colunas(rotuloVenda, dinheiro(t.vendaBruta)) + colunas("Cancelamentos", dinheiro(t.cancelamentos))
            + colunas("Venda líquida", dinheiro(std::max<int64_t>(0, t.vendaBruta - t.cancelamentos)))
            + colunas("Não fiscal (comprovantes)", dinheiro(t.naoFiscal))
            + colunas("Cancelamentos não fiscais", dinheiro(t.cancelamentosNaoFiscal))
            + colunas("Grande total (GT)", dinheiro(gt));
}

std::string nomeDocumento(Documento d)
{
    switch (d) {
    case Documento::Cupom: return "cupom fiscal";
    case Documento::Comprovante: return "comprovante não fiscal";
    case Documento::Nenhum: break;
    }
    return "nenhum";
}

} // namespace

std::string numero(int64_t valor, int digitos)
{
    std::string t = std::to_string(valor < 0 ? 0 : valor);
    if (t.size() < static_cast<size_t>(digitos))
        t.insert(0, static_cast<size_t>(digitos) - t.size(), '0');
    return t.substr(t.size() - static_cast<size_t>(digitos));
}

std::string dinheiro(int64_t centavos)
{
    const std::string inteiro = std::to_string(centavos / 100);
    std::string agrupado;
    for (size_t i = 0; i < inteiro.size(); ++i) {
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro[i];
    }
    return agrupado + ',' + numero(centavos % 100, 2);
}

std::string aberturaJornada(const EstadoImpressora &e, Instante agora)
{
    return cabecalho(e, agora, "ABERTURA DA JORNADA FISCAL")
            + colunas("Movimento do dia", textoData(agora))
            + colunas("Grande total (GT) inicial", dinheiro(e.gt))
            + colunas("Reduções Z (CRZ)", numero(static_cast<int64_t>(e.memoriaFiscal.size()), 4))
            + rodape(e);
}

std::string leituraX(const EstadoImpressora &e, Instante agora)
{
    const Instante abertura = e.aberturaJornada.value_or(agora);
    return cabecalho(e, agora, "LEITURA X")
            + colunas("Movimento do dia", textoData(abertura))
            + colunas("Jornada aberta em", textoData(abertura) + " " + textoHora(abertura))
            + totais("Venda bruta diária", e.dia, e.gt)
            + colunas("Reduções Z (CRZ)", numero(static_cast<int64_t>(e.memoriaFiscal.size()), 4))
            + colunas("Documento em aberto", nomeDocumento(e.documento))
            + rodape(e);
}

std::string cupomFiscal(const EstadoImpressora &e, Instante agora)
{
    return cabecalho(e, agora, "CUPOM FISCAL")
            + "ITEM CÓDIGO DESCRIÇÃO\n"
            + colunas("001  0001   ITEM DE DEMONSTRAÇÃO", dinheiro(e.valorDocumento))
            + colunas("SUBTOTAL R$", dinheiro(e.valorDocumento))
            + centro("(cupom em aberto)")
            + rodape(e);
}

std::string comprovanteNaoFiscal(const EstadoImpressora &e, Instante agora)
{
    return cabecalho(e, agora, "COMPROVANTE NÃO FISCAL")
            + colunas("RECEBIMENTO DE DEMONSTRAÇÃO", dinheiro(e.valorDocumento))
            + colunas("TOTAL R$", dinheiro(e.valorDocumento))
            + centro("(comprovante em aberto)")
            + rodape(e);
}

std::string cancelamento(const EstadoImpressora &e, Instante agora, Documento documento, int cooDocumento,
                         int64_t valor)
{
    const bool cupom = documento == Documento::Cupom;
    return cabecalho(e, agora, cupom ? "CANCELAMENTO DE CUPOM FISCAL" : "CANCELAMENTO DE COMPROVANTE NÃO FISCAL")
            + colunas(cupom ? "COO do cupom cancelado" : "COO do comprovante cancelado", numero(cooDocumento, 6))
            + colunas("Valor cancelado R$", dinheiro(valor))
            + rodape(e);
}

std::string reducaoZ(const EstadoImpressora &e, const RegistroMF &r, const std::vector<std::string> &ajustes)
{
    TotaisDia t{r.vendaBruta, r.cancelamentos, r.naoFiscal, r.cancelamentosNaoFiscal};
    std::string texto = cabecalho(e, r.emissao, "REDUÇÃO Z")
            + colunas("Movimento do dia", textoData(r.movimento))
            + colunas("Contador de reduções (CRZ)", numero(r.crz, 4))
            + totais("Venda bruta diária", t, r.gt);
    for (const std::string &a : ajustes)
        texto += a + '\n';
    return texto + rodape(e);
}

std::string leituraMemoriaFiscal(const EstadoImpressora &e, Instante agora, Instante inicio, Instante fim)
{
    std::string texto = cabecalho(e, agora, "LEITURA DA MEMÓRIA FISCAL")
            + centro("Período de " + textoData(inicio) + " a " + textoData(fim)) + linha('-');
    int encontrados = 0;
    TotaisDia soma;
    for (const RegistroMF &r : e.memoriaFiscal) {
        if (r.movimento < inicio || r.movimento > fim)
            continue;
        ++encontrados;
        soma.vendaBruta += r.vendaBruta;
        soma.cancelamentos += r.cancelamentos;
        soma.naoFiscal += r.naoFiscal;
        soma.cancelamentosNaoFiscal += r.cancelamentosNaoFiscal;
        texto += "CRZ " + numero(r.crz, 4) + "  Movimento " + textoData(r.movimento) + "  COO " + numero(r.coo, 6)
                + '\n';
        texto += colunas("  Emitida em", textoData(r.emissao) + " " + textoHora(r.emissao));
        texto += colunas("  Venda bruta", dinheiro(r.vendaBruta));
        texto += colunas("  Cancelamentos", dinheiro(r.cancelamentos));
        texto += colunas("  Grande total (GT)", dinheiro(r.gt));
    }
    if (encontrados == 0)
        texto += centro("Nenhuma redução Z no período");
    texto += linha('-') + colunas("Reduções Z no período", std::to_string(encontrados))
            + colunas("Venda bruta no período", dinheiro(soma.vendaBruta))
            + colunas("Cancelamentos no período", dinheiro(soma.cancelamentos));
    return texto + rodape(e);
}

} // namespace simulador::bobina
