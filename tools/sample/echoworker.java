package cn.demo.server;
 
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintWriter;
import java.net.Socket;
 
/**
 * 回声服务器的工作线程：逐行应答。
 */
public class ClientWorker implements Runnable {
 
    private final Socket channel;
    public ClientWorker(Socket socket) {
        this.channel = socket;
    }
 
    @Override
    public void run() {
        // 打开收发流
        try (Socket client = this.channel;
             BufferedReader in = new BufferedReader(new InputStreamReader(
                     client.getInputStream(), "UTF-8"));
             PrintWriter out = new PrintWriter(client.getOutputStream(), true)) { // 自动刷新，每行立即发给客户端
            String line;
            // 逐行读取客户端的消息
            while ((line = in.readLine()) != null) {
                // 空行或者 bye 表示客户端要结束会话了
                if (line.isEmpty()) {
                    break;
                }
                if ("bye".equalsIgnoreCase(line)) {
                    out.println("bye");
                    break;
                }
                // 原样回送，前面加上 "echo:" 前缀方便辨认
                out.println("echo:" + line);
            }
        } catch (Exception e) {
            // 连接出错时只记录原因
            System.err.println(e);
        } finally {
            System.out.println("done");
        }
    }
}
 
